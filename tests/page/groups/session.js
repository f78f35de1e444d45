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
  text: Array.from(i.children).filter((c) => !c.classList.contains('plan-reason')).map((c) => c.textContent).join(' '),
})));

describe('session: the window size', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('extra room goes to the log, the history list and the editor table; the page never scrolls', async () => {
    const measure = () => s.page.evaluate(() => {
      const h = (id) => document.getElementById(id).getBoundingClientRect().height;
      const root = document.scrollingElement;
      const mux = document.getElementById('tab-mux');
      return {
        log: h('logArea'), history: h('historyList'), table: h('subTableBody'),
        scrolls: root.scrollHeight > window.innerHeight || root.scrollWidth > window.innerWidth,
        muxOver: mux.scrollHeight - mux.clientHeight,
      };
    });
    const sizes = {};
    const muxOver = {};
    for (const [w, hgt] of [[800, 720], [1280, 1000]]) {
      await s.page.setViewportSize({ width: w, height: hgt });
      const got = {};
      for (const tab of ['mux', 'history', 'subtitle']) {
        await s.tab(tab);
        const m = await measure();
        got[tab] = tab === 'mux' ? m.log : tab === 'history' ? m.history : m.table;
        if (tab === 'mux') muxOver[w] = m.muxOver;
        assert.equal(m.scrolls, false, `${w}x${hgt} ${tab}: the page itself scrolls`);
      }
      sizes[w] = got;
    }
    assert.ok(sizes[800].mux >= 106, 'the log keeps five lines at the smallest size');
    // 280 px more height: most of it reaches each growing region.
    for (const tab of ['history', 'subtitle']) {
      assert.ok(sizes[1280][tab] - sizes[800][tab] >= 200, `${tab}: ${JSON.stringify(sizes)}`);
    }
    // The mux tab first shows all of its options, then the log takes every pixel left.
    assert.equal(muxOver[1280], 0, 'the options fit the larger window');
    assert.ok(muxOver[800] < 120, `the options scroll by ${muxOver[800]} px at the smallest size`);
    assert.ok(Math.abs(sizes[1280].mux - sizes[800].mux - (280 - muxOver[800])) <= 1, JSON.stringify({ sizes, muxOver }));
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
    shift: shiftOffset.value, shotTime: screenshotTime.value, trimStart: trimStart.value, jobs: jobsSelect.value,
  }));
  const DEFAULTS = {
    mode: 'soft', format: 'mp4', codec: 'h264', crf: '18', preset: 'slow', scale: '0', bitrate: '192k', offset: '0',
    delay: '0', tmpl: '', extra: '', checks: [], hardShown: false, batchFmt: 'srt', trimMode: 'copy', grid: '4x3',
    audioFmt: 'aac', shift: '0', shotTime: '00:00:30', trimStart: '00:00:00', jobs: '0',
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
    await s.page.selectOption('#jobsSelect', '3');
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
      jobs: '3',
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
      chkNotify: 'yes', chkHDR: true, filenameTmpl: 'a\nb', codecSelect: { x: 1 }, jobsSelect: '9',
    })));
    await s.reload();
    const got = await read();
    assert.deepEqual(got, { ...DEFAULTS, mode: 'hard', preset: 'fast', checks: ['chkHDR'], hardShown: true });
    // Settings stored before the font choice existed start with subsets.
    assert.equal(await s.page.$eval('#fontMode', (e) => e.value), 'subset');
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
    assert.equal(Object.keys(last).length, 27, 'the same record as the batch');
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
      await s.page.selectOption('#jobsSelect', '1');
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

  test('two at a time: every pair ends, no row is left behind, tagged lines name their pair', async () => {
    const names = ['p1', 'p2', 'p3', 'p4'];
    const input = folderWith('two-at-once-in', names.flatMap((n) => [n + '.mp4', n + '.srt']));
    const output = media.scratchDir('two-at-once-out');
    await pickInput(s, input);
    await pickOutput(s, output);
    await s.page.selectOption('#jobsSelect', '2');
    await s.clearLogArea();
    await s.page.evaluate(() => {
      window.mostRows = 0;
      new MutationObserver(() => { window.mostRows = Math.max(window.mostRows, pairRows.children.length); })
        .observe(pairRows, { childList: true });
    });
    const answer = s.callDone('ProcessFiles', async () => {
      await s.click('startProcess');
      await s.answerDialog('true');
    });
    assert.equal(await answer, true);
    assert.equal(s.callsOf('ProcessFiles').at(-1).args[0].jobs, 2);
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.text('#progressPct'), '全部完成');
    assert.equal(await s.text('#progressCount'), '已处理 4/4 个');
    assert.ok(await s.page.evaluate(() => window.mostRows) <= 2, 'never more rows than pairs at once');
    assert.deepEqual(await s.page.$$eval('#pairRows .pair-row', (r) => r.length), 0);
    assert.equal(await s.visible('#pairRows'), false);
    for (const line of await s.logLines()) {
      const tag = /^\[(\d+)\/(\d+)\] /.exec(line.msg);
      if (tag) assert.deepEqual([Number(tag[1]) >= 1 && Number(tag[1]) <= 4, tag[2]], [true, '4'], line.msg);
    }
    assert.deepEqual(fs.readdirSync(output).sort(), names.map((n) => n + '.内封中字.mp4'));
    assert.deepEqual(fs.readdirSync(input), []);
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

describe('session: pairs running at once', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const rows = () => s.page.$$eval('#pairRows .pair-row', (l) => l.map((r) => [Number(r.dataset.pair),
    r.querySelector('.pair-file').textContent, r.querySelector('.pair-pct').textContent,
    r.querySelector('.progress-fill').style.width]));
  const untilRows = (n) => s.page.waitForFunction((k) => document.querySelectorAll('#pairRows .pair-row').length === k, n);

  test('each running pair has its own row; the bar, the count and the time cover the whole batch', async () => {
    await pickInput(s, media.scratchDir('pairs-in'));
    await pickOutput(s, media.scratchDir('pairs-out'));
    await s.page.selectOption('#sourceAction', 'keep');
    const held = await holdCall(s, 'ProcessFiles');
    await s.click('startProcess');
    await s.page.waitForFunction(() => startBtn.disabled);
    assert.equal(await s.visible('#pairRows'), false);

    await env.host.emit('batchProgress', { done: 0, total: 4, current: '', running: [
      { pair: 1, file: '[Grp] Show - 01.mkv' }, { pair: 2, file: '[Grp] Show - 02.mkv' }] });
    await untilRows(2);
    assert.deepEqual(await rows(), [[1, '[Grp] Show - 01.mkv', '0%', '0%'], [2, '[Grp] Show - 02.mkv', '0%', '0%']]);
    assert.equal(await s.text('#progressCount'), '已完成 0/4 个 · 同时处理 2 个');
    assert.equal(await s.page.getAttribute('#progressTrack', 'aria-label'), '全部进度');

    await s.page.waitForTimeout(1100);
    await env.host.emit('progress', { pct: 60, elapsed: 3, pair: 2, file: '[Grp] Show - 02.mkv' });
    await env.host.emit('progress', { pct: 20, elapsed: 3, pair: 1, file: '[Grp] Show - 01.mkv' });
    await s.page.waitForFunction(() => document.querySelector('#pairRows [data-pair="1"] .pair-pct').textContent === '20%');
    assert.deepEqual(await rows(), [[1, '[Grp] Show - 01.mkv', '20%', '20%'], [2, '[Grp] Show - 02.mkv', '60%', '60%']]);
    // 0.8 of a pair out of four.
    assert.equal(await s.text('#progressPct'), '20%');
    assert.match(await s.text('#progressRemaining'), /^全部剩余约 \d+ 秒$/);
    assert.deepEqual(await s.page.$eval('#pairRows [data-pair="2"] [role=progressbar]', (b) =>
      [b.getAttribute('aria-label'), b.getAttribute('aria-valuenow')]), ['[Grp] Show - 02.mkv', '60']);
    // A bare per-file percentage no longer moves the whole-batch bar.
    await env.host.emit('progress', { pct: 0, elapsed: 0 });
    await env.host.emit('progress', { pct: 75, elapsed: 4, pair: 1, file: '[Grp] Show - 01.mkv' });
    await s.page.waitForFunction(() => progressPct.textContent === '33%');

    // Lines of different pairs are told apart; others stay as they are.
    await s.clearLogArea();
    await env.host.emit('log', { time: '01:02:03', level: 'info', msg: '输出: a.mkv', pair: 2 });
    await env.host.emit('log', { time: '01:02:04', level: 'ok', msg: '成功，耗时 1秒', pair: 1 });
    await env.host.emit('log', { time: '01:02:05', level: 'info', msg: '共 4 对' });
    await s.waitLog('共 4 对');
    assert.deepEqual((await s.logLines()).map((l) => [l.level, l.msg]),
      [['info', '[2/4] 输出: a.mkv'], ['ok', '[1/4] 成功，耗时 1秒'], ['info', '共 4 对']]);

    // The first pair ends: its row goes at its history record, and a late percentage does not bring it back.
    await env.host.emit('history', { time: '', file: '[Grp] Show - 01.mkv', mode: '软封/MKV', elapsed: '1秒', ok: true });
    await untilRows(1);
    await env.host.emit('progress', { pct: 99, elapsed: 5, pair: 1, file: '[Grp] Show - 01.mkv' });
    await env.host.emit('batchProgress', { done: 1, total: 4, current: '', running: [
      { pair: 2, file: '[Grp] Show - 02.mkv' }, { pair: 3, file: '[Grp] Show - 03.mkv' }] });
    await untilRows(2);
    assert.deepEqual((await rows()).map((r) => r.slice(0, 3)), [[2, '[Grp] Show - 02.mkv', '60%'], [3, '[Grp] Show - 03.mkv', '0%']]);
    assert.equal(await s.text('#progressCount'), '已完成 1/4 个 · 同时处理 2 个');
    // The bar never runs backwards while pairs hand over.
    assert.equal(await s.text('#progressPct'), '40%');

    // A pair that leaves the running list goes too; with one left the count names it.
    await env.host.emit('batchProgress', { done: 3, total: 4, current: '', running: [{ pair: 4, file: '[Grp] Show - 04.mkv' }] });
    await s.page.waitForFunction(() => progressCount.textContent === '第 4/4 个 · [Grp] Show - 04.mkv');
    assert.deepEqual((await rows()).map((r) => r.slice(0, 3)), [[4, '[Grp] Show - 04.mkv', '0%']]);
    assert.equal(await s.text('#progressPct'), '75%');
    await env.host.emit('batchProgress', { done: 4, total: 4, current: '', running: null });
    await s.page.waitForFunction(() => progressCount.textContent === '已处理 4/4 个');
    assert.equal(await s.visible('#pairRows'), false);
    await env.host.emit('progress', { pct: 100, elapsed: 0 });
    await s.page.waitForFunction(() => progressPct.textContent === '100%');
    await held.release(true);
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.text('#progressPct'), '全部完成');
    assert.deepEqual(await rows(), []);
    await s.page.unroute('**/__corvane/call');
  });

  test('the rows of a stopped batch go with it; the next batch starts with one bar', async () => {
    const held = await holdCall(s, 'ProcessFiles');
    await s.answerCall('StopProcess', null);
    await s.click('startProcess');
    await s.page.waitForFunction(() => startBtn.disabled);
    assert.equal(await s.page.getAttribute('#progressTrack', 'aria-label'), '当前文件进度');
    for (const pair of [1, 2, 3, 4]) await env.host.emit('progress', { pct: pair * 10, elapsed: 1, pair, file: `f${pair}.mkv` });
    await untilRows(4);
    // Four rows fit in their box.
    assert.deepEqual(await s.page.$eval('#pairRows', (l) => l.scrollHeight <= l.clientHeight), true);
    await s.click('stopProcess');
    const asked = await s.answerDialog('now');
    assert.equal(asked.message, '立即停止会中断正在处理的文件；也可以等正在处理的文件完成后再停止。');
    await held.release(false);
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.deepEqual(await rows(), []);
    assert.equal(await s.visible('#pairRows'), false);
    // Events without pairs: the one bar of today.
    await s.click('startProcess');
    await s.page.waitForFunction(() => startBtn.disabled);
    await env.host.emit('progress', { pct: 42, elapsed: 2 });
    await s.page.waitForFunction(() => progressPct.textContent === '42%');
    assert.equal(await s.visible('#pairRows'), false);
    await held.release(false);
    await s.page.waitForFunction(() => !startBtn.disabled);
    await s.page.unroute('**/__corvane/call');
  });

  test('the plan says why each video got its subtitles', async () => {
    await s.answerCall('PreviewBatch', { pairs: [
      { video: '/m/The.Movie.2019.1080p.mkv', subtitles: ['/m/The Movie (2019).chs.srt'],
        output: '/o/The.Movie.2019.1080p.BluRay.x264-GRP.内封中字.mp4',
        skip: '', reason: '仅有一个视频和一个字幕，按唯一配对' }],
    unmatchedVideos: null, unusedSubtitles: null });
    await s.page.evaluate(() => { inputDir.value = '/m'; });
    await s.page.fill('#filenameTmpl', '{name}.r');
    await s.page.waitForFunction(() => document.querySelector('#planList .plan-reason'));
    const got = await s.page.$eval('#planList .plan-item', (i) => [i.querySelector('.plan-reason').textContent,
      i.querySelector('.plan-reason').title, i.querySelector('.plan-video').textContent]);
    assert.deepEqual(got, ['仅有一个视频和一个字幕，按唯一配对', '仅有一个视频和一个字幕，按唯一配对', 'The.Movie.2019.1080p.mkv']);
    // Shown whole in the smallest window; the names give way, not the reason.
    assert.equal(await s.page.$eval('#planList .plan-reason', (r) => r.clientWidth > 0 && r.scrollWidth <= r.clientWidth), true);
    await s.page.unroute('**/__corvane/call');
    await s.page.fill('#filenameTmpl', '');
  });
});

describe('session: a long plan in the smallest window', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('the start button, the progress with its rows and five log lines stay in view', async () => {
    // The plan only lists names, so empty files make a 200-pair folder.
    const input = media.scratchDir('long-plan-in');
    for (let i = 1; i <= 200; i++) {
      const n = String(i).padStart(3, '0');
      fs.writeFileSync(path.join(input, `Show.S01E${n}.mkv`), '');
      fs.writeFileSync(path.join(input, `Show.S01E${n}.srt`), '');
    }
    await pickInput(s, input);
    await pickOutput(s, media.scratchDir('long-plan-out'));
    await s.page.waitForFunction(() => planSummary.textContent.startsWith('将处理 200 对'));
    await s.page.selectOption('#sourceAction', 'keep');
    const held = await holdCall(s, 'ProcessFiles');
    await s.click('startProcess');
    await s.page.waitForFunction(() => startBtn.disabled);
    await env.host.emit('batchProgress', { done: 7, total: 200, current: '', running: [1, 2, 3, 4].map((k) =>
      ({ pair: 7 + k, file: `Show.S01E00${7 + k}.mkv` })) });
    for (let i = 0; i < 30; i++) await env.host.emit('log', { time: '01:02:03', level: 'info', msg: '第 ' + i + ' 行', pair: 8 });
    await s.waitLog('第 29 行');
    await s.page.waitForFunction(() => document.querySelectorAll('#pairRows .pair-row').length === 4);

    // Wherever the tab is scrolled, the run area is where the user sees it.
    for (const where of ['top', 'middle', 'end']) {
      const m = await s.page.evaluate((w) => {
        const tab = document.getElementById('tab-mux');
        tab.scrollTop = w === 'top' ? 0 : w === 'middle' ? (tab.scrollHeight - tab.clientHeight) / 2 : tab.scrollHeight;
        const view = tab.getBoundingClientRect();
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const inView = (r) => r.top >= view.top - 0.5 && r.bottom <= view.bottom + 0.5 && r.bottom <= window.innerHeight;
        // Not merely inside the box: nothing lies over it.
        const onTop = (id) => {
          const r = box(id);
          const hit = document.elementFromPoint(r.left + 4, (r.top + r.bottom) / 2);
          return hit !== null && document.getElementById(id).contains(hit);
        };
        const log = document.getElementById('logArea');
        const lineHeight = parseFloat(getComputedStyle(log).lineHeight);
        const plan = document.getElementById('planList');
        return {
          start: inView(box('startBtn')) && onTop('startBtn'),
          progress: inView(box('progressWrap')) && onTop('progressTrack'),
          rows: inView(box('pairRows')) && Array.from(document.querySelectorAll('#pairRows .pair-row')).every((r) => {
            const b = r.getBoundingClientRect();
            return b.top >= box('pairRows').top - 0.5 && b.bottom <= box('pairRows').bottom + 0.5;
          }),
          log: inView(box('logArea')) && onTop('logArea'),
          logLines: Math.floor((log.clientHeight - 10) / lineHeight),
          planBounded: plan.scrollHeight > plan.clientHeight && plan.getBoundingClientRect().height <= 140,
          tabScrolls: tab.scrollHeight > tab.clientHeight,
        };
      }, where);
      assert.deepEqual(m, { start: true, progress: true, rows: true, log: true, logLines: m.logLines, planBounded: true,
        tabScrolls: true }, where);
      assert.ok(m.logLines >= 5, `${where}: ${m.logLines} log lines`);
    }
    // Scrolled to its end, the plan sits above the run area, not under it.
    const gap = await s.page.evaluate(() => muxRun.getBoundingClientRect().top - planCard.getBoundingClientRect().bottom);
    assert.ok(gap >= 0, `the run area covers the plan by ${-gap} px`);
    await s.shot('mux-long-plan-end');
    await s.page.evaluate(() => { document.getElementById('tab-mux').scrollTop = 0; });
    await s.shot('mux-long-plan');
    await held.release(false);
    await s.page.waitForFunction(() => !startBtn.disabled);
    await s.page.unroute('**/__corvane/call');
  });
});
