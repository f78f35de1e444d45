'use strict';
// A session as a user has it: a larger window, options that survive a restart, the
// batch plan and its confirmation, whole-batch progress, confirmations before losing
// work, and results shown where the user is.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, env, media, pickInput, pickOutput } = require('../lib/env');

const CUES = [['00:00:00,200', '00:00:01,000', '第一句'], ['00:00:01,100', '00:00:01,900', '第二句']];

function folderWith(name, files) {
  const dir = media.scratchDir(name);
  for (const f of files) {
    if (f.endsWith('.mp4')) media.clipCopy(path.join(dir, f));
    else media.writeSrt(path.join(dir, f), CUES);
  }
  return dir;
}

// Holds the answer of every call of `name` until release(value) is called.
async function holdCall(s, name) {
  const waiting = [];
  await s.page.route('**/__corvane/call', (route) => {
    const body = route.request().postDataJSON();
    if (!body || body.name !== name) return route.fallback();
    waiting.push(route);
    return undefined;
  });
  return {
    count: () => waiting.length,
    async release(result) {
      for (const route of waiting.splice(0)) {
        await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, result }) });
      }
    },
  };
}

const planItems = (s) => s.page.$$eval('#planList .plan-item', (items) => items.map((i) => ({
  kind: ['skip', 'unmatched', 'unused'].find((k) => i.classList.contains(k)) || 'pair',
  text: Array.from(i.children).map((c) => c.textContent).join(' '),
})));

describe('session: the window size', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('extra room goes to the log, the history list and the editor table; the page never scrolls', async () => {
    const measure = () => s.page.evaluate(() => {
      const h = (id) => document.getElementById(id).getBoundingClientRect().height;
      const root = document.scrollingElement;
      return {
        log: h('logArea'), history: h('historyList'), table: h('subTableBody'),
        scrolls: root.scrollHeight > window.innerHeight || root.scrollWidth > window.innerWidth,
      };
    });
    const sizes = {};
    for (const [w, hgt] of [[800, 720], [1280, 1000]]) {
      await s.page.setViewportSize({ width: w, height: hgt });
      const got = {};
      for (const tab of ['mux', 'history', 'subtitle']) {
        await s.tab(tab);
        const m = await measure();
        got[tab] = tab === 'mux' ? m.log : tab === 'history' ? m.history : m.table;
        assert.equal(m.scrolls, false, `${w}x${hgt} ${tab}: the page itself scrolls`);
      }
      sizes[w] = got;
    }
    assert.ok(sizes[800].mux >= 90, 'the log keeps its 90 px at the smallest size');
    // 280 px more height: most of it reaches each growing region.
    for (const tab of ['mux', 'history', 'subtitle']) {
      assert.ok(sizes[1280][tab] - sizes[800][tab] >= 200, `${tab}: ${JSON.stringify(sizes)}`);
    }
    await s.tab('mux');
    await s.shot('session-large-window');
    await s.page.setViewportSize({ width: 800, height: 720 });
  });
});

describe('session: remembered options', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const read = () => s.page.evaluate(() => ({
    mode: document.querySelector('input[name=mode]:checked').value,
    format: document.querySelector('input[name=format]:checked').value,
    codec: codecSelect.value, crf: crfSelect.value, preset: presetSelect.value, scale: scaleSelect.value,
    bitrate: audioBitrate.value, offset: subtitleOffset.value, delay: audioDelay.value,
    tmpl: filenameTmpl.value, extra: extraArgs.value,
    checks: Array.from(document.querySelectorAll('#tab-mux input[type=checkbox]')).filter((c) => c.checked).map((c) => c.id),
    hardShown: !hardsubOptions.classList.contains('hidden'),
    batchFmt: document.querySelector('input[name=batchSubFmt]:checked').value,
    trimMode: document.querySelector('input[name=trimMode]:checked').value,
    grid: document.querySelector('input[name=thumbGrid]:checked').value,
    audioFmt: document.querySelector('input[name=audioFmt]:checked').value,
    shift: shiftOffset.value, shotTime: screenshotTime.value, trimStart: trimStart.value,
  }));
  const DEFAULTS = {
    mode: 'soft', format: 'mp4', codec: 'h264', crf: '18', preset: 'slow', scale: '0', bitrate: '192k', offset: '0',
    delay: '0', tmpl: '', extra: '', checks: [], hardShown: false, batchFmt: 'srt', trimMode: 'copy', grid: '4x3',
    audioFmt: 'aac', shift: '0', shotTime: '00:00:30', trimStart: '00:00:00',
  };

  test('every mux option and the tools choices survive a restart', async () => {
    assert.deepEqual(await read(), DEFAULTS);
    // The offset row shows in soft mode only.
    await s.page.fill('#subtitleOffset', '1.5');
    await s.page.check('input[name=mode][value=hard]');
    await s.page.check('input[name=format][value=mkv]');
    await s.page.selectOption('#codecSelect', 'h265');
    await s.page.selectOption('#crfSelect', '23');
    await s.page.selectOption('#presetSelect', 'veryslow');
    await s.page.selectOption('#scaleSelect', '720');
    await s.page.fill('#audioDelay', '-150');
    await s.page.fill('#filenameTmpl', '{name}.字幕');
    await s.click('toggleAdvanced');
    await s.page.selectOption('#audioBitrate', '320k');
    await s.page.fill('#extraArgs', '-metadata title="A"');
    await s.page.check('#chkTenBit');
    for (const id of ['chkNotify', 'chkOpenOutput', 'chkNormalize']) await s.page.check('#' + id);
    await s.tab('tools');
    await s.page.check('input[name=batchSubFmt][value=ass]');
    await s.page.check('input[name=trimMode][value=reencode]');
    await s.page.check('input[name=thumbGrid][value="5x4"]');
    await s.page.check('input[name=audioFmt][value=mp3]');
    await s.page.fill('#shiftOffset', '-2.5');
    await s.page.fill('#screenshotTime', '00:00:01');
    await s.page.fill('#trimStart', '00:00:05');
    const wanted = {
      mode: 'hard', format: 'mkv', codec: 'h265', crf: '23', preset: 'veryslow', scale: '720', bitrate: '320k',
      offset: '1.5', delay: '-150', tmpl: '{name}.字幕', extra: '-metadata title="A"',
      checks: ['chkTenBit', 'chkNotify', 'chkOpenOutput', 'chkNormalize'], hardShown: true, batchFmt: 'ass',
      trimMode: 'reencode', grid: '5x4', audioFmt: 'mp3', shift: '-2.5', shotTime: '00:00:01', trimStart: '00:00:05',
    };
    assert.deepEqual(await read(), wanted);
    await s.reload();
    assert.deepEqual(await read(), wanted, 'after a restart');
    // A preset is an edit too.
    await s.click('applyPreset', '1080p');
    await s.reload();
    const after = await read();
    assert.deepEqual([after.mode, after.format, after.crf, after.preset, after.scale], ['hard', 'mp4', '22', 'medium', '1080']);
  });

  test('broken stored values fall back to the defaults, each on its own', async () => {
    await s.page.evaluate(() => {
      localStorage.setItem('corvane-options', '{"mode": "hard", oops');
      localStorage.setItem('corvane-tools', '[1, 2]');
    });
    await s.reload();
    assert.deepEqual(await read(), DEFAULTS);
    await s.page.evaluate(() => localStorage.setItem('corvane-options', JSON.stringify({
      mode: 'hard', format: 'avi', crfSelect: '99', presetSelect: 'fast', subtitleOffset: 'abc', audioDelay: 7,
      chkNotify: 'yes', chkHDR: true, filenameTmpl: 'a\nb', codecSelect: { x: 1 },
    })));
    await s.reload();
    const got = await read();
    assert.deepEqual(got, { ...DEFAULTS, mode: 'hard', preset: 'fast', checks: ['chkHDR'], hardShown: true });
    await s.page.evaluate(() => { localStorage.removeItem('corvane-options'); localStorage.removeItem('corvane-tools'); });
  });
});

describe('session: the batch plan and the start question', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('a folder without videos is said at once', async () => {
    await s.resetToast();
    await pickInput(s, media.scratchDir('plan-empty'));
    await s.expectToast('所选目录中没有视频文件', 'warn');
    await s.page.waitForFunction(() => planSummary.textContent === '输入目录中没有视频或字幕文件');
  });

  test('the plan lists pairs, outputs, unmatched and unused files and follows the options', async () => {
    const input = folderWith('plan-in', ['ep01.mp4', 'ep01.srt', 'ep02.mp4', 'ep02.srt', 'ep03.mp4', 'notes.srt']);
    const output = media.scratchDir('plan-out');
    await pickInput(s, input);
    await pickOutput(s, output);
    await s.page.waitForFunction(() => (document.querySelector('#planList .plan-output') || {}).textContent === 'ep01.内封中字.mp4');
    assert.equal(await s.text('#planSummary'), '将处理 2 对 · 未匹配视频 1 · 未使用字幕 1');
    assert.deepEqual(await planItems(s), [
      { kind: 'pair', text: 'ep01.mp4 → ep01.srt → ep01.内封中字.mp4' },
      { kind: 'pair', text: 'ep02.mp4 → ep02.srt → ep02.内封中字.mp4' },
      { kind: 'unmatched', text: 'ep03.mp4 未找到匹配的字幕，将跳过' },
      { kind: 'unused', text: 'notes.srt 未使用的字幕' },
    ]);
    assert.equal(await s.page.getAttribute('#planList .plan-output', 'title'), path.join(output, 'ep01.内封中字.mp4'));
    // The options change the plan after a short pause.
    await s.page.check('input[name=format][value=mkv]');
    await s.page.fill('#filenameTmpl', '{name}.新');
    await s.page.waitForFunction(() => document.querySelector('#planList .plan-output').textContent === 'ep01.新.mkv');
    const last = s.callsOf('PreviewBatch').at(-1).args[0];
    assert.equal(last.filenameTmpl, '{name}.新');
    assert.equal(last.format, 'mkv');
    assert.equal(Object.keys(last).length, 25, 'the same record as the batch');
    // Nothing was touched by looking.
    assert.deepEqual(fs.readdirSync(input).sort(), ['ep01.mp4', 'ep01.srt', 'ep02.mp4', 'ep02.srt', 'ep03.mp4', 'notes.srt']);
    assert.deepEqual(fs.readdirSync(output), []);
  });

  test('the start question counts the sources that go, by the chosen action', async () => {
    await s.answerCall('ProcessFiles', false);
    const cases = [
      ['trash', '将处理 2 对文件。成功后 4 个源文件将移到回收站。', '可在回收站中找回。'],
      ['delete', '将处理 2 对文件。成功后 4 个源文件将直接删除。', '直接删除的文件无法恢复。'],
    ];
    for (const [action, message, detail] of cases) {
      await s.page.selectOption('#sourceAction', action);
      const calls = s.callsOf('ProcessFiles').length;
      await s.click('startProcess');
      const asked = await s.answerDialog('false');
      assert.equal(asked.message, message);
      assert.equal(await s.page.evaluate(() => true), true);
      assert.equal(s.callsOf('ProcessFiles').length, calls, 'declined: nothing started');
      await s.click('startProcess');
      await s.page.waitForSelector('#modalDialog');
      assert.equal(await s.text('#modalDialog .modal-detail'), detail);
      await s.callDone('ProcessFiles', () => s.page.click('#modalDialog [data-choice="true"]'));
      assert.equal(s.callsOf('ProcessFiles').at(-1).args[0].sourceAction, action);
    }
    // Kept sources need no question.
    await s.page.selectOption('#sourceAction', 'keep');
    await s.page.waitForFunction(() => !startBtn.disabled);
    await s.callDone('ProcessFiles', () => s.click('startProcess'));
    assert.equal(await s.page.$('#modalDialog'), null);
    await s.page.unroute('**/__corvane/call');
    await s.page.selectOption('#sourceAction', 'trash');
  });
});

describe('session: whole-batch progress', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('the counter, the batch remaining time and each end state', async () => {
    await pickInput(s, media.scratchDir('progress-in'));
    await pickOutput(s, media.scratchDir('progress-out'));
    await s.page.selectOption('#sourceAction', 'keep');
    const held = await holdCall(s, 'ProcessFiles');
    await s.answerCall('StopAfterCurrent', true);
    await s.answerCall('StopProcess', null);

    const run = async (events, end, stop) => {
      await s.click('startProcess');
      await s.page.waitForFunction(() => startBtn.disabled);
      for (const [name, payload] of events) await env.host.emit(name, payload);
      if (stop) {
        await s.click('stopProcess');
        await s.answerDialog(stop);
      }
      await s.page.waitForFunction((n) => document.getElementById('progressCount').textContent !== '' || n === 0,
        events.filter((e) => e[0] === 'batchProgress').length);
      await held.release(end);
      await s.page.waitForFunction(() => !startBtn.disabled);
    };

    // Counting: the second of five, with the per-file bar and the time for the whole batch.
    await s.click('startProcess');
    await s.page.waitForFunction(() => startBtn.disabled);
    await env.host.emit('batchProgress', { done: 1, total: 5, current: '[Grp] Show - 02.mkv' });
    await s.page.waitForFunction(() => progressCount.textContent === '第 2/5 个 · [Grp] Show - 02.mkv');
    await s.page.waitForTimeout(1100);
    await env.host.emit('progress', { pct: 50, elapsed: 3 });
    await s.page.waitForFunction(() => progressPct.textContent === '50%');
    assert.match(await s.text('#progressRemaining'), /^全部剩余约 \d+ 秒$/);
    await env.host.emit('history', { time: '', file: 'Show - 01.mkv', mode: '软封/MKV', elapsed: '1s', ok: false });
    await env.host.emit('batchProgress', { done: 5, total: 5, current: '' });
    await s.page.waitForFunction(() => progressCount.textContent === '已处理 5/5 个');
    await held.release(true);
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.text('#progressPct'), '1 个失败');
    assert.equal(await s.page.getAttribute('#progressTrack', 'aria-valuetext'), '1 个失败');
    assert.equal(await s.text('#progressRemaining'), '');
    // A late per-file event does not bring back a percentage.
    await env.host.emit('progress', { pct: 99, elapsed: 9 });
    await s.page.waitForTimeout(300);
    assert.equal(await s.text('#progressPct'), '1 个失败');

    // Every pair done.
    await run([['batchProgress', { done: 0, total: 2, current: 'a.mkv' }], ['batchProgress', { done: 2, total: 2, current: '' }]], true);
    assert.equal(await s.text('#progressPct'), '全部完成');
    assert.equal(await s.page.$eval('#progressWrap', (w) => w.className), 'progress-wrap done');

    // "当前文件完成后停止": the backend is asked, the batch ends early, the bar says so.
    await run([['batchProgress', { done: 0, total: 3, current: 'a.mkv' }],
      ['batchProgress', { done: 1, total: 3, current: '' }]], true, 'after');
    assert.equal(await s.text('#progressCount'), '已处理 1/3 个');
    assert.equal(s.callsOf('StopAfterCurrent').length, 1);
    assert.equal(s.callsOf('StopProcess').length, 0);
    assert.equal(await s.text('#progressPct'), '已停止');

    // Stopping at once.
    await run([['batchProgress', { done: 1, total: 3, current: 'b.mkv' }]], false, 'now');
    assert.equal(s.callsOf('StopProcess').length, 1);
    assert.equal(await s.text('#progressPct'), '已停止');
    assert.ok((await s.logLines()).some((l) => l.msg === '正在停止...'));

    // A new batch starts from a clean bar.
    await s.click('startProcess');
    await s.page.waitForFunction(() => progressPct.textContent === '1%');
    assert.equal(await s.text('#progressCount'), '');
    await held.release(false);
    await s.page.waitForFunction(() => !startBtn.disabled);
    await s.page.unroute('**/__corvane/call');
  });
});

describe('session: a stopped pair in the history', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('is marked as stopped, neither success nor failure', async () => {
    await s.tab('history');
    for (const [file, ok, stopped] of [['a.mkv', true, false], ['b.mkv', false, false], ['c.mkv', false, true]]) {
      await env.host.emit('history', { time: '2026-01-01 00:00', file, mode: '软封/MKV', elapsed: '1秒', ok, stopped });
    }
    await s.page.waitForFunction(() => historyCount.textContent === '共 3 条记录');
    const items = await s.page.$$eval('#historyList .history-item', (l) => l.map((x) => [x.className,
      x.firstChild.textContent, x.firstChild.title]));
    assert.deepEqual(items, [
      ['history-item stopped', '■', '已停止'], ['history-item fail', '✗', '失败'], ['history-item ok', '✓', '成功']]);
  });
});

describe('session: a real batch of three', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('the counter runs 1/3, 2/3, 3/3 and ends in 全部完成', async () => {
      const input = folderWith('three-in', ['e1.mp4', 'e1.srt', 'e2.mp4', 'e2.srt', 'e3.mp4', 'e3.srt']);
      const output = media.scratchDir('three-out');
      await pickInput(s, input);
      await pickOutput(s, output);
      await s.page.evaluate(() => {
        window.seenCounts = [];
        new MutationObserver(() => window.seenCounts.push(progressCount.textContent))
          .observe(progressCount, { childList: true, characterData: true, subtree: true });
      });
      const answer = s.callDone('ProcessFiles', async () => {
        await s.click('startProcess');
        const asked = await s.answerDialog('true');
        assert.equal(asked.message, '将处理 3 对文件。成功后 6 个源文件将移到回收站。');
      });
      assert.equal(await answer, true);
      await s.page.waitForFunction(() => !startBtn.disabled);
      const seen = (await s.page.evaluate(() => window.seenCounts)).filter((t, i, all) => t && all.indexOf(t) === i);
      assert.deepEqual(seen.filter((t) => t.startsWith('第 ')), ['第 1/3 个 · e1.mp4', '第 2/3 个 · e2.mp4', '第 3/3 个 · e3.mp4']);
      assert.equal(await s.text('#progressPct'), '全部完成');
      assert.equal(await s.text('#progressCount'), '已处理 3/3 个');
      assert.deepEqual(fs.readdirSync(output).sort(), ['e1.内封中字.mp4', 'e2.内封中字.mp4', 'e3.内封中字.mp4']);
    });
});

describe('session: confirmations before losing work', () => {
  let s;
  const dir = media.scratchDir('session-editor');
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  async function load(file) {
    await env.host.queueDialogs([file]);
    await s.click('selectSubEditFile');
  }

  test('loading another file with unsaved edits asks; declining keeps the edits', async () => {
    const a = media.writeSrt(path.join(dir, 'a.srt'), [['00:00:01,000', '00:00:02,000', 'A']]);
    const b = media.writeSrt(path.join(dir, 'b.srt'), [['00:00:01,000', '00:00:02,000', 'B']]);
    await s.tab('subtitle');
    await s.callDone('LoadSubtitle', () => load(a));
    // Loading again with nothing changed asks nothing.
    await s.callDone('LoadSubtitle', () => load(a));
    assert.equal(await s.page.$('#modalDialog'), null);
    await s.page.fill('#subTableBody .sub-row:nth-child(1) .sub-text', 'A 改');
    await load(b);
    const asked = await s.answerDialog('false');
    assert.equal(asked.title, '未保存的修改');
    assert.equal(asked.message, '字幕编辑中有未保存的修改，加载其他文件将丢失这些修改。');
    assert.equal(await s.page.inputValue('#subTableBody .sub-row:nth-child(1) .sub-text'), 'A 改');
    assert.equal(await s.value('subEditFile'), a);
    await s.callDone('LoadSubtitle', async () => {
      await load(b);
      await s.answerDialog('true');
    });
    assert.equal(await s.page.inputValue('#subTableBody .sub-row:nth-child(1) .sub-text'), 'B');
    // The dialog opened beside the file being edited.
    assert.deepEqual(s.callsOf('SelectSubtitleFile').at(-1).args, ['选择字幕文件', a]);
  });

  test('closing the window asks during a batch and with unsaved edits, and not otherwise', async () => {
    const ask = () => s.page.evaluate(() => window.__corvaneBeforeClose());
    assert.equal(await ask(), true);
    await s.page.fill('#subTableBody .sub-row:nth-child(1) .sub-text', 'B 改');
    let answer = ask();
    let asked = await s.answerDialog('false');
    assert.equal(asked.message, '字幕编辑中有未保存的修改，关闭窗口将丢失这些修改。');
    assert.equal(await answer, false);
    answer = ask();
    await s.answerDialog('true');
    assert.equal(await answer, true);
    // Saved: nothing to lose.
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    assert.equal(await ask(), true);

    await s.tab('mux');
    await pickInput(s, media.scratchDir('close-in'));
    await pickOutput(s, media.scratchDir('close-out'));
    const held = await holdCall(s, 'ProcessFiles');
    await s.click('startProcess');
    await s.page.waitForFunction(() => startBtn.disabled);
    answer = ask();
    asked = await s.answerDialog('false');
    assert.deepEqual(asked.choices, [['false', '继续处理'], ['true', '仍然关闭']]);
    assert.equal(await answer, false);
    answer = ask();
    await s.answerDialog('true');
    assert.equal(await answer, true);
    await held.release(false);
    await s.page.waitForFunction(() => !startBtn.disabled);
    await s.page.unroute('**/__corvane/call');
  });

  test('a time that is not a time is marked and the save refused with its row named', async () => {
    const file = media.writeSrt(path.join(dir, 'times.srt'), [
      ['00:00:01,000', '00:00:02,000', 'x'], ['00:00:03,000', '00:00:04,000', 'y']]);
    await s.tab('subtitle');
    await s.callDone('LoadSubtitle', async () => {
      await load(file);
      if (await s.page.$('#modalDialog')) await s.answerDialog('true');
    });
    const saves = s.callsOf('SaveSubtitle').length;
    const cases = [
      ['.sub-start', '1:2', '第 2 行开始时间格式无效: "1:2"（应为 00:00:00,000），未保存'],
      ['.sub-end', '00:00:04', '第 2 行结束时间格式无效: "00:00:04"（应为 00:00:00,000），未保存'],
      ['.sub-end', '00:61:04,000', '第 2 行结束时间格式无效: "00:61:04,000"（应为 00:00:00,000），未保存'],
    ];
    for (const [field, value, message] of cases) {
      await s.page.fill('#subTableBody .sub-row:nth-child(2) .sub-start', '00:00:03,000');
      await s.page.fill('#subTableBody .sub-row:nth-child(2) .sub-end', '00:00:04,000');
      await s.page.fill(`#subTableBody .sub-row:nth-child(2) ${field}`, value);
      await s.resetToast();
      await s.click('saveSubtitle');
      await s.expectToast(message, 'error');
      assert.deepEqual(await s.page.$$eval('.time-bad', (l) => l.map((f) => [f.closest('.sub-row').dataset.pos, f.getAttribute('aria-invalid')])),
        [['1', 'true']]);
    }
    // Ctrl+S goes the same way.
    await s.resetToast();
    await s.page.keyboard.press('Control+s');
    await s.expectToast(cases[2][2], 'error');
    assert.equal(s.callsOf('SaveSubtitle').length, saves, 'nothing saved');
    // Corrected, the mark goes and the save goes through, confirmed where the user is.
    await s.page.fill('#subTableBody .sub-row:nth-child(2) .sub-end', '00:00:04,500');
    assert.equal(await s.page.$('.time-bad'), null);
    await s.resetToast();
    await s.callDone('SaveSubtitle', () => s.page.keyboard.press('Control+s'));
    await s.expectToast('已保存: times.srt', 'ok');
    assert.match(fs.readFileSync(file, 'utf8'), /00:00:03,000 --> 00:00:04,500/);
  });

  test('Esc closes the find bar', async () => {
    await s.click('openFindBar');
    assert.equal(await s.visible('#subFindBar'), true);
    await s.page.keyboard.press('Escape');
    assert.equal(await s.visible('#subFindBar'), false);
  });
});

describe('session: tool results on their cards', () => {
  let s;
  const dir = media.scratchDir('session-tools');
  const video = media.clipCopy(path.join(dir, 'short.mp4'), 2);
  const srt = media.writeSrt(path.join(dir, 'sub.srt'), CUES);
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('success and failure show on the card and as a toast', async () => {
    const out = media.scratchDir('session-tools-out');
    await pickOutput(s, out);
    await s.tab('tools');
    await env.host.queueDialogs([video]);
    await s.callDone('SelectVideoFile', () => s.click('selectScreenshotFile'));
    // Past the end of a 2 s clip: a failure with its reason, on the card.
    await s.callDone('TakeScreenshot', () => s.click('takeScreenshot'));
    await s.page.waitForFunction(() => !document.getElementById('result-screenshot').classList.contains('hidden'));
    const failed = await s.page.$eval('#result-screenshot', (r) => [r.className, r.textContent]);
    assert.deepEqual(failed, ['tool-result error', '✗ 截图失败: 未生成图片（时间码可能超出视频时长）']);
    await s.expectToast('截图失败: 未生成图片（时间码可能超出视频时长）', 'error');

    await s.page.fill('#screenshotTime', '00:00:01');
    await s.callDone('TakeScreenshot', () => s.click('takeScreenshot'));
    await s.page.waitForFunction(() => document.getElementById('result-screenshot').classList.contains('ok'));
    assert.equal(await s.text('#result-screenshot'), '✓ 截图成功 → short_00-00-01.jpg');
    assert.ok(fs.existsSync(path.join(out, 'short_00-00-01.jpg')));

    await env.host.queueDialogs([srt]);
    await s.callDone('SelectFile', () => s.click('selectSubFile'));
    await s.callDone('ConvertSubtitle', () => s.click('convertSub'));
    await s.page.waitForFunction(() => document.getElementById('result-convert').classList.contains('ok'));
    assert.match(await s.text('#result-convert'), /^✓ /);
    // A check that fails before any call says so on its card too.
    await s.page.evaluate(() => { shiftSubFile.value = ''; });
    await s.click('shiftSub');
    assert.equal(await s.text('#result-shift'), '请先选择字幕文件');
    // The dialogs were asked to open where the field pointed.
    assert.deepEqual(s.callsOf('SelectVideoFile').at(-1).args, ['选择视频文件', '']);
    await env.host.queueDialogs(['']);
    await s.callDone('SelectVideoFile', () => s.click('selectScreenshotFile'));
    assert.deepEqual(s.callsOf('SelectVideoFile').at(-1).args, ['选择视频文件', video]);
  });
});
