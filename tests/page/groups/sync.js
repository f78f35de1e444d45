'use strict';
// Alignment of a subtitle to its video, from the mux option, the tools card and the
// editor, against a video whose speech espeak-ng placed at known times.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, env, media } = require('../lib/env');

const dir = media.scratchDir('sync');

function stamp(t) {
  const ms = Math.max(0, Math.round(t * 1000));
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${p(Math.floor(ms / 3600000))}:${p(Math.floor(ms / 60000) % 60)}:${p(Math.floor(ms / 1000) % 60)},${p(ms % 1000, 3)}`;
}

describe('subtitle alignment', () => {
  let s;
  let cues;
  const video = path.join(dir, 'talk.mkv');
  // The cues as a subtitle that is `late` seconds behind the speech.
  const subtitle = (name, late) => media.writeSrt(path.join(dir, name),
    cues.map((c) => [stamp(c.start + late), stamp(c.end + late), c.text]));

  before(async () => {
    const recipe = path.join(dir, 'recipe.json');
    fs.writeFileSync(recipe, JSON.stringify({ video, salt: 2, cues: 16, bed: 'noise', snr: 10, lead: 4 }));
    cues = JSON.parse(execFileSync('python3', [path.join(__dirname, '../../sync/make_media.py'), recipe]));
    s = await openSession();
  });
  after(async () => { await s.close(); });

  test('the mux tab offers manual or automatic timing, sent with the batch and remembered', async () => {
    await s.tab('mux');
    assert.equal(await s.page.isChecked('input[name=subtitleSync][value=manual]'), true);
    assert.equal(await s.visible('#subtitleOffset'), true);
    await s.page.check('input[name=subtitleSync][value=auto]');
    assert.equal(await s.visible('#subtitleOffset'), false);
    assert.equal(await s.visible('#syncHint'), true);
    // Alignment works for hard-sub too, so the row stays; the manual offset does not.
    await s.page.check('input[name=mode][value=hard]');
    assert.equal(await s.visible('#offsetRow'), true);
    await s.page.check('input[name=subtitleSync][value=manual]');
    assert.equal(await s.visible('#subtitleOffset'), false);
    await s.page.check('input[name=subtitleSync][value=auto]');
    await s.page.check('input[name=mode][value=soft]');
    const stored = await s.page.evaluate(() => JSON.parse(localStorage.getItem('corvane-options')));
    assert.equal(stored.subtitleSync, 'auto');
    await s.reload();
    await s.tab('mux');
    assert.equal(await s.page.isChecked('input[name=subtitleSync][value=auto]'), true);
    assert.equal(await s.visible('#subtitleOffset'), false);
    await s.page.check('input[name=subtitleSync][value=manual]');
  });

  test('the tools card finds the timing and saves a synced copy beside the subtitle', async () => {
    const sub = subtitle('talk.srt', 2.5);
    const before = fs.readFileSync(sub);
    await s.tab('tools');
    await env.host.queueDialogs([video]);
    await s.callDone('SelectVideoFile', () => s.click('selectSyncVideo'));
    await env.host.queueDialogs([sub]);
    await s.callDone('SelectSubtitleFile', () => s.click('selectSyncSubFile'));
    assert.equal(await s.page.isDisabled('#saveSyncedBtn'), true);

    const r = await s.callDone('AnalyzeSubtitleSync', () => s.click('analyzeSync'));
    assert.equal(r.applied, true, JSON.stringify(r));
    assert.equal(r.reference, 'audio');
    assert.ok(Math.abs(r.offset + 2.5) < 0.1, String(r.offset));
    await s.page.waitForFunction(() => document.getElementById('result-sync').textContent.startsWith('✓ 自动对齐: -2.'));
    assert.equal(await s.page.isDisabled('#saveSyncedBtn'), false);

    assert.equal(await s.callDone('SaveSyncedSubtitle', () => s.click('saveSynced')), true);
    const synced = fs.readFileSync(path.join(dir, 'talk.synced.srt'), 'utf8');
    assert.match(synced, new RegExp('^1\\n' + stamp(cues[0].start).slice(0, 10)));
    assert.deepEqual(fs.readFileSync(sub), before);
    await s.page.waitForFunction(() => document.getElementById('result-sync').textContent === '✓ 已保存对齐后的字幕 → talk.synced.srt');
  });

  test('a subtitle of another video is refused and cannot be saved', async () => {
    const other = media.writeSrt(path.join(dir, 'other.srt'), Array.from({ length: 14 }, (_, i) =>
      [stamp(3 + i * 7.3 + (i % 3) * 1.7), stamp(4.2 + i * 7.3 + (i % 3) * 1.7), 'x' + i]));
    await env.host.queueDialogs([other]);
    await s.callDone('SelectSubtitleFile', () => s.click('selectSyncSubFile'));
    const r = await s.callDone('AnalyzeSubtitleSync', () => s.click('analyzeSync'));
    assert.equal(r.applied, false);
    await s.page.waitForFunction(() => document.getElementById('result-sync').textContent.startsWith('✗ 未能可靠对齐，保持原时间（置信度 0.'));
    assert.equal(await s.page.isDisabled('#saveSyncedBtn'), true);
  });

  test('the editor moves every cue by it, unsaved until saved, and can undo it', async () => {
    const sub = subtitle('edit.srt', -1.5);
    const before = fs.readFileSync(sub);
    await s.tab('subtitle');
    await env.host.queueDialogs([sub]);
    await s.callDone('LoadSubtitle', () => s.click('selectSubEditFile'));
    assert.equal(await s.visible('#subSyncUndoBtn'), false);
    const firstStart = () => s.page.inputValue('#subTableBody .sub-row .sub-start');

    await env.host.queueDialogs([video]);
    const r = await s.callDone('AnalyzeSubtitleSync', () => s.click('syncSubToVideo'));
    assert.equal(r.applied, true, JSON.stringify(r));
    await s.page.waitForFunction((old) => document.querySelector('#subTableBody .sub-row .sub-start').value !== old,
      stamp(cues[0].start - 1.5));
    const moved = await firstStart();
    const [h, m, rest] = moved.split(':');
    const seconds = Number(h) * 3600 + Number(m) * 60 + Number(rest.replace(',', '.'));
    assert.ok(Math.abs(seconds - cues[0].start) < 0.1, moved);
    assert.equal(await s.visible('#subSyncUndoBtn'), true);
    assert.deepEqual(fs.readFileSync(sub), before, 'nothing is written before a save');

    await s.click('undoSubSync');
    assert.equal(await firstStart(), stamp(cues[0].start - 1.5));
    assert.equal(await s.visible('#subSyncUndoBtn'), false);
    // The edits are unsaved: loading another file asks first.
    await env.host.queueDialogs([sub]);
    await s.click('selectSubEditFile');
    const asked = await s.answerDialog('true');
    assert.equal(asked.title, '未保存的修改');
  });
});
