'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, env, media, pickInput, pickOutput } = require('../lib/env');

const CUES = [['00:00:00,200', '00:00:01,000', '第一句'], ['00:00:01,100', '00:00:01,900', '第二句']];

// A folder with `names` as 2 s clips, each with its SRT.
function batchFolder(name, names, seconds = 2) {
  const dir = media.scratchDir(name);
  for (const n of names) {
    media.clipCopy(path.join(dir, n + '.mp4'), seconds);
    media.writeSrt(path.join(dir, n + '.srt'), CUES);
  }
  return dir;
}

const hiddenState = (s, ids) => s.page.evaluate((list) => Object.fromEntries(list.map((id) =>
  [id, !document.getElementById(id).classList.contains('hidden')])), ids);

describe('mux tab: controls', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('defaults', async () => {
    const v = await s.page.evaluate(() => ({
      mode: document.querySelector('input[name=mode]:checked').value,
      format: document.querySelector('input[name=format]:checked').value,
      codec: codecSelect.value, encoder: encoderSelect.value, crf: crfSelect.value, preset: presetSelect.value,
      scale: scaleSelect.value, bitrate: audioBitrate.value, track: audioTrack.value,
      offset: subtitleOffset.value, delay: audioDelay.value, jobs: jobsSelect.value,
      checked: Array.from(document.querySelectorAll('#tab-mux input[type=checkbox]')).filter((c) => c.checked).length,
      adv: advPanel.classList.contains('hidden'), stop: stopBtn.classList.contains('hidden'),
      progress: progressWrap.classList.contains('hidden'), pct: progressPct.textContent,
    }));
    assert.deepEqual(v, {
      mode: 'soft', format: 'mp4', codec: 'h264', encoder: 'cpu', crf: '18', preset: 'slow', scale: '0',
      bitrate: '192k', track: '-1', offset: '0', delay: '0', jobs: '0', checked: 0, adv: true, stop: true, progress: true, pct: '0%',
    });
    assert.deepEqual(await s.page.$$eval('#jobsSelect option', (o) => o.map((x) => [x.value, x.textContent])),
      [['0', '自动'], ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4']]);
    assert.equal(await s.page.$eval('#jobsSelect', (j) => j.closest('label').textContent.trim().split(/\s/)[0]), '同时处理:');
    assert.equal(await s.page.getAttribute('#extraArgs', 'placeholder'),
      '追加到 ffmpeg 命令，如 -metadata title="My Video" -map_metadata 0');
  });

  test('visibility follows mode and format', async () => {
    const ids = ['hardsubOptions', 'softOptions', 'offsetRow', 'advTenBitRow', 'advHDRRow', 'embedFontsRow'];
    const cases = [
      ['soft', 'mp4', [false, true, true, false, false, false]],
      ['soft', 'mkv', [false, true, true, false, false, true]],
      ['hard', 'mkv', [true, false, true, true, true, false]],
      ['hard', 'mp4', [true, false, true, true, true, false]],
      ['soft', 'mp4', [false, true, true, false, false, false]],
    ];
    for (const [mode, format, shown] of cases) {
      await s.page.check(`input[name=mode][value=${mode}]`);
      await s.page.check(`input[name=format][value=${format}]`);
      assert.deepEqual(await hiddenState(s, ids), Object.fromEntries(ids.map((id, i) => [id, shown[i]])), `${mode}/${format}`);
      // The template's placeholder names the default of the mode.
      assert.equal(await s.page.getAttribute('#filenameTmpl', 'placeholder'),
        (mode === 'hard' ? '{name}.硬压中字' : '{name}.内封中字') + '（留空使用默认）', `${mode}/${format}`);
    }
  });

  test('the advanced card opens and closes', async () => {
    await s.click('toggleAdvanced');
    assert.equal(await s.visible('#advPanel'), true);
    assert.equal(await s.page.$eval('#advHeader', (h) => h.classList.contains('open')), true);
    await s.click('toggleAdvanced');
    assert.equal(await s.visible('#advPanel'), false);
  });

  test('encoder marks follow the backend answer', async () => {
    const map = await env.host.call('DetectEncoders');
    assert.deepEqual(Object.keys(map).sort(), ['h264_amf', 'h264_nvenc', 'h264_qsv', 'hevc_amf', 'hevc_nvenc', 'hevc_qsv', 'libx264', 'libx265']);
    const expectMarked = {
      nvenc: !(map.h264_nvenc || map.hevc_nvenc), amf: !(map.h264_amf || map.hevc_amf),
      qsv: !(map.h264_qsv || map.hevc_qsv), cpu: false,
    };
    const options = await s.page.$$eval('#encoderSelect option', (o) => o.map((x) => [x.value, x.disabled, x.textContent]));
    const base = { cpu: 'CPU · x264/x265', nvenc: 'NVIDIA · NVENC', amf: 'AMD · AMF', qsv: 'Intel · QSV' };
    for (const [value, disabled, label] of options) {
      assert.equal(disabled, expectMarked[value], value);
      assert.equal(label, base[value] + (expectMarked[value] ? '  (不可用)' : ''));
    }
  });

  test('presets set their controls and show their summaries', async () => {
    const map = await env.host.call('DetectEncoders');
    const best = map.h264_nvenc ? 'nvenc' : map.h264_amf ? 'amf' : map.h264_qsv ? 'qsv' : 'cpu';
    await s.page.$eval('#crfSelect', (e) => { e.value = '26'; });
    const cases = [
      ['soft', '软封推荐（MKV，零质量损失）', ['soft', 'mkv', 'h264', 'cpu', '26', 'slow', '0']],
      ['4k', '4K 高质量（H.265 · CRF 18 · slow）', ['hard', 'mp4', 'h265', 'cpu', '18', 'slow', '0']],
      ['1080p', '1080p 标准（H.265 · CRF 22 · medium · 缩放 1080p）', ['hard', 'mp4', 'h265', 'cpu', '22', 'medium', '1080']],
      ['fast', `快速出片（H.264 · ${best.toUpperCase()} · CRF 22 · fast · 1080p）`, ['hard', 'mp4', 'h264', best, '22', 'fast', '1080']],
    ];
    for (const [name, toast, expected] of cases) {
      await s.click('applyPreset', name);
      await s.expectToast(toast, 'ok');
      const got = await s.page.evaluate(() => [
        document.querySelector('input[name=mode]:checked').value, document.querySelector('input[name=format]:checked').value,
        codecSelect.value, encoderSelect.value, crfSelect.value, presetSelect.value, scaleSelect.value]);
      assert.deepEqual(got, expected, name);
      assert.deepEqual(await s.page.$$eval('.preset-btn.active', (b) => b.map((x) => x.dataset.preset)), [name]);
      assert.equal(await s.visible('#hardsubOptions'), expected[0] === 'hard', 'mode reaction ran');
    }
    // A change by hand keeps the mark.
    await s.page.selectOption('#crfSelect', '16');
    assert.deepEqual(await s.page.$$eval('.preset-btn.active', (b) => b.map((x) => x.dataset.preset)), ['fast']);
    assert.deepEqual(await s.page.$$eval('.preset-btn', (b) => b.map((x) => x.title)), [
      '软封装：不重编码，字幕作为独立轨道，零画质损失',
      'H.265 · CPU · CRF 18 · slow · 原始分辨率，适合 4K 存档',
      'H.265 · CPU · CRF 22 · medium · 1080p，兼顾画质与文件大小',
      'H.264 · GPU 优先 · CRF 22 · fast · 1080p，速度最快']);
  });

  test('remaining time from progress events', async () => {
    const cases = [
      [50, 30, '50%', '剩余约 30 秒'],
      [25, 60, '25%', '剩余约 3 分钟'],
      [10, 10, '10%', '剩余约 1 分 30 秒'],
      [40, 0, '40%', ''],
      [100, 12, '100%', ''],
    ];
    for (const [pct, elapsed, pctText, remaining] of cases) {
      await env.host.emit('progress', { pct, elapsed });
      await s.page.waitForFunction((t) => progressPct.textContent === t, pctText);
      assert.equal(await s.text('#progressRemaining'), remaining, `${pct}% after ${elapsed}s`);
      assert.equal(await s.visible('#progressWrap'), true);
      assert.equal(await s.page.$eval('#progressBar', (b) => b.style.width), pct + '%');
    }
    await env.host.emit('progress', { pct: 0, elapsed: 0 });
    await s.page.waitForFunction(() => progressWrap.classList.contains('hidden'));
    assert.equal(await s.text('#progressPct'), '0%');
  });

  test('log lines keep markup characters and line breaks as text', async () => {
    await s.clearLogArea();
    await env.host.emit('log', { time: '01:02:03', level: 'error', msg: '<b>粗</b> & x\n第二行' });
    await s.waitLog('第二行');
    assert.deepEqual(await s.logLines(), [{ time: '01:02:03', level: 'error', msg: '<b>粗</b> & x\n第二行' }]);
    assert.equal(await s.page.$$eval('#logArea b', (b) => b.length), 0);
  });

  test('"清空日志" twice', async () => {
    await s.click('clearLog');
    assert.deepEqual(await s.logLines(), []);
    await s.click('clearLog');
    const lines = await s.logLines();
    assert.equal(lines.length, 1);
    assert.equal(lines[0].level, 'warn');
    assert.equal(lines[0].msg, '日志已为空');
    assert.match(lines[0].time, /^\d\d:\d\d:\d\d$/);
    await s.click('clearLog');
    assert.deepEqual(await s.logLines(), []);
  });

  test('dragging over the window highlights the folder card until it leaves or drops', async () => {
    const state = () => s.page.$eval('#dropZone', (z) => z.classList.contains('drag-over'));
    const fire = (type, related) => s.page.evaluate(([t, r]) => {
      const ev = new DragEvent(t, { bubbles: true, cancelable: true, relatedTarget: r ? document.body : null });
      document.querySelector('.log-panel').dispatchEvent(ev);
      return ev.defaultPrevented;
    }, [type, related]);
    assert.equal(await fire('dragover'), true, 'drag-over is taken from the web view');
    assert.equal(await state(), true);
    await fire('dragleave', true);
    assert.equal(await state(), true, 'moving between elements keeps it');
    await fire('dragleave', false);
    assert.equal(await state(), false);
    await fire('dragover');
    assert.equal(await fire('drop'), true, 'a drop never replaces the page');
    assert.equal(await state(), false);
    assert.equal(await s.value('inputDir'), '', 'the page takes nothing from the drop');
  });

  test('a dropped folder fills the field, is stored, logged, and refills the track list', async () => {
    const dir = batchFolder('dropped', ['drop1']);
    const scan = await env.host.call('ScanDirectory', dir);
    const scanned = s.page.waitForResponse((r) => r.url().endsWith('/__corvane/call') && r.request().postDataJSON().name === 'ScanDirectory');
    await env.host.emit('folder-dropped', dir);
    await scanned;
    await s.page.waitForFunction(() => audioTrack.options.length > 1);
    assert.equal(await s.value('inputDir'), dir);
    assert.equal(JSON.parse(await s.page.evaluate(() => localStorage.getItem('corvane-dirs'))).inputDir, dir);
    await s.waitLog('已设置输入目录: ' + dir);
    const expected = [['-1', '全部保留']].concat(scan.audioTracks.map((t) => [String(t.index),
      '轨 ' + t.index + ': ' + ([t.codec, t.language, t.title].filter(Boolean).join(' · ') || '轨道 ' + t.index)]));
    assert.deepEqual(await s.page.$$eval('#audioTrack option', (o) => o.map((x) => [x.value, x.textContent])), expected);
    assert.equal(await s.value('audioTrack'), '-1');
  });

  test('a track without codec, language and title is named by its index', async () => {
    await s.answerCall('ScanDirectory', { videoFile: 'x.mkv', audioTracks: [
      { index: 0, codec: 'aac', language: 'jpn', title: '<主>' }, { index: 2, codec: '', language: '', title: '' }] });
    await env.host.queueDialogs(['/nowhere']);
    await s.callDone('ScanDirectory', () => s.click('selectInput'));
    await s.page.waitForFunction(() => audioTrack.options.length === 3);
    assert.deepEqual(await s.page.$$eval('#audioTrack option', (o) => o.map((x) => x.textContent)),
      ['全部保留', '轨 0: aac · jpn · <主>', '轨 2: 轨道 2']);
    await s.page.unroute('**/__corvane/call');
    // A null scan leaves the list alone.
    await env.host.queueDialogs([media.scratchDir('empty-folder')]);
    await s.callDone('ScanDirectory', () => s.click('selectInput'));
    assert.equal(await s.page.$$eval('#audioTrack option', (o) => o.length), 3);
  });
});

describe('mux tab: without hardware encoders', () => {
  let s;
  before(async () => {
    s = await openSession({ load: false });
    await s.answerCall('DetectEncoders', { libx264: true, libx265: false, h264_nvenc: false, hevc_nvenc: false,
      h264_amf: false, hevc_amf: false, h264_qsv: false, hevc_qsv: false });
    await s.callDone('DetectEncoders', () => s.load());
  });
  after(async () => { await s.close(); });

  test('every hardware entry and H.265 are marked; "快速出片" picks CPU; "4K" still picks H.265', async () => {
    await s.page.waitForFunction(() => codecSelect.options[1].disabled);
    assert.deepEqual(await s.page.$$eval('#encoderSelect option:disabled', (o) => o.map((x) => x.value)), ['nvenc', 'amf', 'qsv']);
    assert.equal(await s.page.$eval('#codecSelect option[value=h265]', (o) => o.textContent), 'H.265（文件更小）  (不可用)');
    await s.click('applyPreset', 'fast');
    await s.expectToast('快速出片（H.264 · CPU · CRF 22 · fast · 1080p）', 'ok');
    assert.equal(await s.value('encoderSelect'), 'cpu');
    await s.click('applyPreset', '4k');
    assert.equal(await s.value('codecSelect'), 'h265');
  });
});

describe('mux tab: a failed encoder detection', () => {
  let s;
  before(async () => {
    s = await openSession({ load: false });
    await s.answerCall('DetectEncoders', { fail: 'no bridge' });
    await s.callDone('DetectEncoders', () => s.load());
  });
  after(async () => { await s.close(); });

  test('is reported, leaves every entry selectable and "快速出片" on CPU', async () => {
    await s.expectToast('调用失败: DetectEncoders: no bridge', 'error');
    await s.waitLog('调用失败: ');
    assert.deepEqual((await s.logLines()).map((l) => [l.level, l.msg]), [['error', '调用失败: DetectEncoders: no bridge']]);
    assert.deepEqual(await s.page.$$eval('select option:disabled', (o) => o.length), 0);
    await s.click('applyPreset', 'fast');
    await s.expectToast('快速出片（H.264 · CPU · CRF 22 · fast · 1080p）', 'ok');
  });
});

describe('mux tab: starting a batch', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('missing folders only warn', async () => {
    for (const action of ['startProcess', 'extractSubs']) {
      await s.clearLogArea();
      await s.click(action);
      assert.deepEqual((await s.logLines()).map((l) => [l.level, l.msg]), [['warn', '请先选择输入目录']]);
    }
    await pickInput(s, media.scratchDir('only-input'));
    for (const action of ['startProcess', 'extractSubs']) {
      await s.clearLogArea();
      await s.click(action);
      assert.deepEqual((await s.logLines()).map((l) => [l.level, l.msg]), [['warn', '请先选择输出目录']]);
    }
    assert.equal(await s.text('#startBtn'), '开始处理');
    assert.equal(await s.visible('#stopBtn'), false);
    assert.equal(s.callsOf('ProcessFiles').length + s.callsOf('ExtractSubtitles').length, 0);
  });

  test('the record holds all 27 members whatever is visible', async () => {
    await pickOutput(s, media.scratchDir('record-out'));
    await s.answerCall('ProcessFiles', false);
    await s.page.check('input[name=format][value=mkv]');
    await s.page.check('#keepOriginalSubs');
    await s.page.fill('#subtitleOffset', '');
    await s.page.fill('#audioDelay', '12.7');
    await s.page.fill('#filenameTmpl', '  {name}.x  ');
    await s.click('toggleAdvanced');
    await s.page.fill('#extraArgs', ' -metadata title="A B" ');
    await s.page.selectOption('#audioBitrate', '320k');
    await s.page.check('#chkNormalize');
    await s.page.check('#chkEmbedFonts');
    await s.page.selectOption('#fontMode', 'full');
    await s.page.check('input[name=mode][value=hard]');
    await s.page.check('#chkTenBit');
    await s.page.selectOption('#codecSelect', 'h265');
    await s.page.selectOption('#crfSelect', '23');
    await s.page.selectOption('#presetSelect', 'veryslow');
    await s.page.selectOption('#scaleSelect', '720');
    await s.page.selectOption('#jobsSelect', '2');
    await s.callDone('ProcessFiles', () => s.click('startProcess'));
    const [call] = s.callsOf('ProcessFiles');
    assert.equal(call.args.length, 1);
    assert.deepEqual(call.args[0], {
      inputDir: await s.value('inputDir'), outputDir: await s.value('outputDir'), hardsub: true, format: 'mkv',
      encoder: 'cpu', codec: 'h265', crf: 23, preset: 'veryslow', scaleHeight: 720, keepOriginalSubs: true,
      embedFonts: true, fontMode: 'full', normalizeAudio: true, subtitleOffset: 0, audioTrackIndex: -1, audioDelay: 12, tenBit: true,
      hdrPassthrough: false, audioBitrate: '320k', multiSub: false, extraArgs: '-metadata title="A B"',
      filenameTmpl: '{name}.x', notify: false, autoOpenOutput: false, sourceAction: 'trash', jobs: 2,
      subtitleSync: 'manual',
    });
    assert.equal(Object.keys(call.args[0]).length, 27);
    // A false answer hides the progress row and brings the buttons back.
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.text('#startBtn'), '开始处理');
    assert.equal(await s.visible('#progressWrap'), false);
    assert.equal(await s.visible('#stopBtn'), false);
  });

  test('what happens to the sources is a remembered choice, trash unless chosen', async () => {
    assert.equal(await s.page.inputValue('#sourceAction'), 'trash');
    await s.page.selectOption('#sourceAction', 'keep');
    await s.reload();
    assert.equal(await s.page.inputValue('#sourceAction'), 'keep');
    await s.page.evaluate(() => localStorage.setItem('corvane-source-action', 'shred'));
    await s.reload();
    assert.equal(await s.page.inputValue('#sourceAction'), 'trash');
    await s.page.selectOption('#sourceAction', 'delete');
    await s.answerCall('ProcessFiles', false);
    await pickOutput(s, media.scratchDir('source-action-out'));
    await s.callDone('ProcessFiles', () => s.click('startProcess'));
    assert.equal(s.callsOf('ProcessFiles').at(-1).args[0].sourceAction, 'delete');
    assert.equal(s.callsOf('ProcessFiles').at(-1).args[0].jobs, 2, 'the remembered number of pairs at once');
    await s.page.evaluate(() => localStorage.removeItem('corvane-source-action'));
  });

  test('a call that cannot be carried out is logged', async () => {
    await s.page.unroute('**/__corvane/call');
    await s.answerCall('ProcessFiles', { fail: 'bad arguments' });
    await s.clearLogArea();
    await s.resetToast();
    await s.click('startProcess');
    await s.waitLog('调用失败: ');
    const lines = await s.logLines();
    assert.equal(lines.at(-1).level, 'error');
    assert.match(lines.at(-1).msg, /^调用失败: .*bad arguments/);
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.visible('#progressWrap'), false);
    // The batch log has the failure once, in its own words, and no toast repeats it.
    assert.deepEqual((await s.logLines()).filter((l) => l.level === 'error').map((l) => l.msg), ['调用失败: bad arguments']);
    assert.equal((await s.toast()).shown, false);
    await s.page.unroute('**/__corvane/call');
  });
});

describe('mux tab: real batches', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('a soft-mux batch of two files', async () => {
    const input = batchFolder('batch-in', ['ep01', 'ep02']);
    const output = path.join(media.scratchDir('batch'), 'out', 'nested');
    await pickInput(s, input);
    await pickOutput(s, output);
    await s.page.check('input[name=format][value=mkv]');
    await s.clearLogArea();
    const answer = s.callDone('ProcessFiles', async () => {
      await s.click('startProcess');
      const asked = await s.answerDialog('true');
      assert.equal(asked.message, '将处理 2 对文件。成功后 4 个源文件将移到回收站。');
    });
    await s.page.waitForFunction(() => startBtn.disabled && startBtn.textContent === '处理中...');
    assert.equal(await s.visible('#stopBtn'), true);
    assert.equal(await answer, true);
    await s.waitLog('全部完成，共 2 个文件');
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.text('#startBtn'), '开始处理');
    assert.equal(await s.visible('#stopBtn'), false);
    assert.equal(await s.visible('#progressWrap'), true);
    assert.equal(await s.text('#progressPct'), '全部完成');
    assert.equal(await s.text('#progressRemaining'), '');
    const lines = await s.logLines();
    // Pairs that run at once tag their lines with their place in the batch.
    assert.ok(lines.some((l) => l.level === 'ok' && /^(\[[12]\/2\] )?成功，耗时 /.test(l.msg)));
    assert.ok(lines.every((l) => /^\d\d:\d\d:\d\d$/.test(l.time)));
    await s.page.waitForFunction(() => JSON.parse(localStorage.getItem('corvane-history') || '[]').length === 2);
    const history = JSON.parse(await s.page.evaluate(() => localStorage.getItem('corvane-history')));
    // Two pairs run at once and are recorded as each ends, in either order.
    assert.deepEqual(history.map((h) => [h.file, h.mode, h.ok]).sort(),
      [['ep01.mp4', '软封/MKV', true], ['ep02.mp4', '软封/MKV', true]]);
    assert.equal(await s.text('#historyCount'), '共 2 条记录');
    assert.deepEqual(fs.readdirSync(output).sort(), ['ep01.内封中字.mkv', 'ep02.内封中字.mkv']);
    assert.deepEqual(fs.readdirSync(input), []);
  });

  test('"停止" ends a long batch; the pair is recorded as stopped and keeps its sources', async () => {
    const input = batchFolder('long-in', ['long1', 'long2'], 20);
    await pickInput(s, input);
    await pickOutput(s, media.scratchDir('long-out'));
    await s.click('applyPreset', '1080p');
    await s.clearLogArea();
    const stored = () => s.page.evaluate(() => JSON.parse(localStorage.getItem('corvane-history') || '[]').length);
    const kept = await stored();
    const answer = s.callDone('ProcessFiles', async () => {
      await s.click('startProcess');
      await s.answerDialog('true');
    });
    await s.page.waitForFunction(() => startBtn.disabled);
    // Stop once the encoder of the first pair reports progress.
    await s.waitLog('输出: ');
    await s.page.waitForFunction(() => {
      const p = parseInt(progressPct.textContent, 10);
      return p > 1 && p < 100;
    }, null, { timeout: 120000 });
    await s.click('stopProcess');
    const asked = await s.answerDialog('now');
    assert.deepEqual(asked.choices, [['', '继续处理'], ['after', '当前文件完成后停止'], ['now', '立即停止']]);
    assert.equal(await answer, false);
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.visible('#stopBtn'), false);
    // The bar says how the batch ended, not where the encoder was.
    assert.equal(await s.visible('#progressWrap'), true);
    assert.equal(await s.text('#progressPct'), '已停止');
    const lines = await s.logLines();
    assert.ok(lines.some((l) => l.level === 'warn' && l.msg === '正在停止...'));
    assert.ok(!lines.some((l) => l.msg.startsWith('全部完成')));
    await s.page.waitForFunction((n) => JSON.parse(localStorage.getItem('corvane-history') || '[]').length === n, kept + 1)
      .catch(async (e) => { throw new Error(e.message + '\n' + JSON.stringify(await s.logLines())); });
    const [last] = JSON.parse(await s.page.evaluate(() => localStorage.getItem('corvane-history')));
    // Stopped by the user: not a success, and not counted as a fault either.
    assert.deepEqual([last.file, last.mode, last.ok, last.stopped], ['long1.mp4', '硬压/MP4', false, true]);
    assert.deepEqual(fs.readdirSync(input).sort(), ['long1.mp4', 'long1.srt', 'long2.mp4', 'long2.srt']);
    await s.tab('history');
    assert.equal(await s.page.$eval('.history-item', (i) => i.classList.contains('stopped')), true);
    assert.equal(await s.text('.history-item .history-status'), '■');
    await s.shot('history-after-batches');
    await s.tab('mux');
  });

  test('"提取字幕" runs beside the page without touching the buttons', async () => {
    const input = batchFolder('extract-in', ['x1']);
    await pickInput(s, input);
    await pickOutput(s, media.scratchDir('extract-out'));
    const before = s.calls.length;
    await s.callDone('ExtractSubtitles', () => s.click('extractSubs'));
    const call = s.calls.slice(before).find((c) => c.name === 'ExtractSubtitles');
    assert.deepEqual(call.args, [input, await s.value('outputDir')]);
    assert.equal(await s.text('#startBtn'), '开始处理');
  });
});
