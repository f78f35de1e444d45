'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, env, media } = require('../lib/env');

// Fills a file field through its dialog button.
async function pick(s, action, answer) {
  await env.host.queueDialogs([answer]);
  const dialog = action.startsWith('selectInfo') || action.startsWith('selectBatch') ? 'SelectDirectory'
    : action === 'selectSubFile' ? 'SelectFile'
      : ['selectQualitySubFile', 'selectShiftFile', 'selectFontCheckFile'].includes(action) ? 'SelectSubtitleFile'
        : 'SelectVideoFile';
  await s.callDone(dialog, () => s.click(action));
}

async function setFolders(s, input, output) {
  await s.tab('mux');
  if (input !== undefined) {
    await env.host.queueDialogs([input]);
    await s.callDone('ScanDirectory', () => s.click('selectInput'));
  }
  if (output !== undefined) {
    await env.host.queueDialogs([output]);
    await s.callDone('SelectDirectory', () => s.click('selectOutput'));
  }
  await s.tab('tools');
}

const TOOL_CALLS = ['ScanDirectory', 'ConvertSubtitle', 'BatchConvertSubtitles', 'CheckSubtitleQuality', 'TrimVideo',
  'GenerateThumbnailGrid', 'ShiftSubtitleFile', 'ExtractAudio', 'TakeScreenshot', 'EditMetadata'];

describe('tools tab: input checks', () => {
  let s;
  const dir = media.scratchDir('tools-checks');
  const video = media.clipCopy(path.join(dir, 'v.mp4'));
  const srt = media.writeSrt(path.join(dir, 's.srt'), [['00:00:01,000', '00:00:02,000', 'a']]);

  before(async () => { s = await openSession(); await s.tab('tools'); });
  after(async () => { await s.close(); });

  async function expectRefused(action, toast) {
    const before = s.calls.length;
    await s.resetToast();
    await s.click(action);
    await s.expectToast(toast, 'warn');
    const called = s.calls.slice(before).filter((c) => TOOL_CALLS.includes(c.name));
    assert.deepEqual(called, [], action + ' called the backend');
  }

  test('with nothing chosen, each card names its first missing input', async () => {
    const cases = [
      ['showVideoInfo', '请先选择目录'],
      ['convertSub', '请先选择字幕文件'],
      ['batchConvertSubs', '请先选择目录'],
      ['checkSubQuality', '请先选择字幕文件'],
      ['trimVideo', '请先选择视频文件'],
      ['generateThumbs', '请先选择视频文件'],
      ['shiftSub', '请先选择字幕文件'],
      ['extractAudio', '请先在封装标签设置输入目录'],
      ['takeScreenshot', '请先选择视频文件'],
      ['saveMeta', '请先选择视频文件'],
    ];
    for (const [action, toast] of cases) await expectRefused(action, toast);
  });

  test('with files chosen but no output folder', async () => {
    await pick(s, 'selectSubFile', srt);
    await pick(s, 'selectTrimFile', video);
    await pick(s, 'selectThumbFile', video);
    await pick(s, 'selectShiftFile', srt);
    await pick(s, 'selectScreenshotFile', video);
    await pick(s, 'selectMetaFile', video);
    await setFolders(s, dir);
    const cases = [
      ['convertSub', '请先在封装标签设置输出目录'],
      ['trimVideo', '请在封装页设置输出目录'],
      ['generateThumbs', '请在封装页设置输出目录'],
      ['shiftSub', '请先在封装标签设置输出目录'],
      ['extractAudio', '请先在封装标签设置输出目录'],
      ['takeScreenshot', '请先在封装标签设置输出目录'],
      ['saveMeta', '请先在封装标签设置输出目录'],
    ];
    for (const [action, toast] of cases) await expectRefused(action, toast);
  });

  test('an offset of 0, or one that is not a number, is refused', async () => {
    await setFolders(s, undefined, media.scratchDir('tools-checks-out'));
    for (const value of ['0', '', '-0']) {
      await s.page.fill('#shiftOffset', value);
      await expectRefused('shiftSub', '偏移量不能为 0');
    }
  });

  test('a cancelled dialog keeps the field', async () => {
    await env.host.queueDialogs(['']);
    await s.callDone('SelectVideoFile', () => s.click('selectTrimFile'));
    assert.equal(await s.value('trimFile'), video);
  });
});

describe('tools tab: real tools', () => {
  let s;
  const dir = media.scratchDir('tools-real');
  const out = media.scratchDir('tools-real-out');
  const video = media.clipCopy(path.join(dir, 'clip <1>.mp4'));
  const srt = media.writeSrt(path.join(dir, 'clip <1>.srt'), [
    ['00:00:00,500', '00:00:01,500', '第一句 <i>斜</i>'],
    ['00:00:01,200', '00:00:01,300', '第二句'],
    ['00:00:02,000', '00:00:03,000', 'x'.repeat(60)],
  ]);
  const clean = media.writeSrt(path.join(media.scratchDir('tools-clean'), 'clean.srt'), [
    ['00:00:01,000', '00:00:03,000', '好'], ['00:00:04,000', '00:00:06,000', '好']]);

  before(async () => {
    s = await openSession();
    await setFolders(s, dir, out);
  });
  after(async () => { await s.close(); });

  test('video information shows the scan in its grid', async () => {
    await pick(s, 'selectInfoDir', dir);
    const scan = await env.host.call('ScanDirectory', dir);
    await s.callDone('ScanDirectory', () => s.click('showVideoInfo'));
    await s.page.waitForSelector('#videoInfoPanel:not(.hidden)');
    const pairs = await s.page.$$eval('#infoGrid > div', (d) => d.map((x) => x.textContent));
    const label = (t) => [t.codec, t.language, t.title].filter(Boolean).join(' · ');
    const expected = [
      '文件名', scan.videoFile, '分辨率', '160 × 120', '视频编码', scan.videoCodec, '时长', scan.durationStr,
      '文件大小', scan.fileSize, '音轨数', '1 条', '内嵌字幕轨', '0 条', '外挂字幕', scan.subFile,
    ].concat(...scan.audioTracks.map((t) => ['音轨 ' + t.index, label(t)]));
    assert.deepEqual(pairs, expected);
    assert.equal(scan.videoFile, 'clip <1>.mp4');
    assert.equal(await s.page.$$eval('#infoGrid i, #infoGrid b', (x) => x.length), 0);
    // The mux tab's track list is not touched by this card.
    assert.equal(await s.page.$$eval('#audioTrack option', (o) => o.length), 2);
  });

  test('a folder without video gives the error toast and keeps the panel', async () => {
    await pick(s, 'selectInfoDir', media.scratchDir('tools-novideo'));
    await s.callDone('ScanDirectory', () => s.click('showVideoInfo'));
    await s.expectToast('未找到视频文件', 'error');
    assert.equal(await s.page.$eval('#infoGrid div:nth-child(2)', (d) => d.textContent), 'clip <1>.mp4');
  });

  test('quality check lists findings with badges, or the no-problem line', async () => {
    await pick(s, 'selectQualitySubFile', srt);
    const issues = await env.host.call('CheckSubtitleQuality', srt);
    assert.ok(issues && issues.length >= 2, 'the sample has problems: ' + JSON.stringify(issues));
    await s.callDone('CheckSubtitleQuality', () => s.click('checkSubQuality'));
    const labels = { overlap: '重叠', short: '过短', empty: '空白', long_line: '行过长' };
    const lines = await s.page.$$eval('#qualityResults .quality-line', (l) => l.map((x) => ({
      badge: x.querySelector('.badge').textContent, cls: x.querySelector('.badge').className,
      bold: x.querySelector('b').textContent, text: x.textContent })));
    assert.deepEqual(lines, issues.map((i) => ({
      badge: labels[i.type], cls: 'badge ' + i.type, bold: String(i.index),
      text: labels[i.type] + '第 ' + i.index + ' 条 [' + i.start + '] ' + i.detail })));
    for (const file of [clean, path.join(dir, 'missing.srt')]) {
      await pick(s, 'selectQualitySubFile', file);
      await s.callDone('CheckSubtitleQuality', () => s.click('checkSubQuality'));
      assert.deepEqual(await s.page.$$eval('#qualityResults .quality-line', (l) => l.map((x) => [x.textContent, x.className])),
        [['✓ 未发现问题', 'quality-line none']]);
    }
  });

  test('the font check names each font with where it is found, or that it is missing', async () => {
    const ass = path.join(media.scratchDir('tools-fonts'), 'fonts.ass');
    fs.writeFileSync(ass, '[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n'
      + 'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic\n'
      + 'Style: Default,WenQuanYi Micro Hei,40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0\n\n[Events]\n'
      + 'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n'
      + 'Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,你好{\\fnNowhere Sans\\b1}缺字\n'
      + 'Dialogue: 0,0:00:05.00,0:00:09.00,Default,,0,0,0,,{\\fnDejaVu Sans}Credit 字幕\n');
    const rows = await env.host.call('CheckSubtitleFonts', ass);
    assert.deepEqual(rows.map((r) => [r.family, r.bold, r.found !== '', r.source, r.missingCharacters]),
      [['WenQuanYi Micro Hei', false, true, 'system', ''], ['Nowhere Sans', true, false, '', ''],
        ['DejaVu Sans', false, true, 'system', '字幕']]);
    await pick(s, 'selectFontCheckFile', ass);
    await s.callDone('CheckSubtitleFonts', () => s.click('checkSubFonts'));
    assert.deepEqual(s.callsOf('CheckSubtitleFonts').at(-1).args, [ass, '', '']);
    const lines = await s.page.$$eval('#fontCheckResults .quality-line', (l) => l.map((x) => ({
      badge: x.querySelector('.badge').className, bold: x.querySelector('b').textContent, text: x.textContent })));
    assert.deepEqual(lines.map((l) => [l.badge, l.bold]),
      [['badge font-found', 'WenQuanYi Micro Hei'], ['badge font-missing', 'Nowhere Sans 粗体'],
        ['badge font-found', 'DejaVu Sans']]);
    assert.match(lines[0].text, /1 行 · 样式 Default · 2 个字 · 系统字体: wqy-microhei\.ttc$/);
    // A face that is there but lacks characters the line draws says which.
    assert.deepEqual(await s.page.$$eval('#fontCheckResults .font-lacking', (l) => l.map((x) => x.textContent)),
      ['字体 DejaVu Sans 缺少 2 个字：字幕']);
    assert.equal(await s.text('#result-fonts'), '✗ 缺少 1 个字体，1 个字体缺字');
  });

  test('the time-shift preview follows the chosen file; the shift is sent in seconds', async () => {
    const preview = await env.host.call('ReadSubtitlePreview', srt);
    await env.host.queueDialogs([srt]);
    await s.callDone('ReadSubtitlePreview', () => s.click('selectShiftFile'));
    await s.page.waitForSelector('#subPreviewPanel:not(.hidden)');
    assert.deepEqual(await s.page.$$eval('#subPreviewLines > div', (d) => d.map((x) => x.textContent)), preview);
    await s.page.fill('#shiftOffset', '-1.5');
    assert.equal(await s.callDone('ShiftSubtitleFile', () => s.click('shiftSub')), true);
    assert.deepEqual(s.callsOf('ShiftSubtitleFile').at(-1).args, [srt, out, -1.5]);
    const empty = path.join(media.scratchDir('tools-empty-sub'), 'empty.srt');
    fs.writeFileSync(empty, '');
    await env.host.queueDialogs([empty]);
    await s.callDone('ReadSubtitlePreview', () => s.click('selectShiftFile'));
    assert.equal(await s.visible('#subPreviewPanel'), false);
  });

  test('argument forms of trim, grid, screenshot, metadata, conversions and audio', async () => {
    await pick(s, 'selectTrimFile', video);
    await s.page.fill('#trimStart', '  ');
    await s.page.fill('#trimEnd', '');
    await s.callDone('TrimVideo', () => s.click('trimVideo'));
    assert.deepEqual(s.callsOf('TrimVideo').at(-1).args, [video, out, '00:00:00', '00:01:00', true]);
    await s.page.fill('#trimStart', ' 00:00:01 ');
    await s.page.fill('#trimEnd', '00:00:02');
    await s.page.check('input[name=trimMode][value=reencode]');
    await s.callDone('TrimVideo', () => s.click('trimVideo'));
    assert.deepEqual(s.callsOf('TrimVideo').at(-1).args, [video, out, '00:00:01', '00:00:02', false]);

    await pick(s, 'selectThumbFile', video);
    await s.page.check('input[name=thumbGrid][value="6x4"]');
    await s.callDone('GenerateThumbnailGrid', () => s.click('generateThumbs'));
    assert.deepEqual(s.callsOf('GenerateThumbnailGrid').at(-1).args, [video, out, 6, 4]);

    await pick(s, 'selectScreenshotFile', video);
    await s.page.fill('#screenshotTime', '');
    await s.callDone('TakeScreenshot', () => s.click('takeScreenshot'));
    assert.deepEqual(s.callsOf('TakeScreenshot').at(-1).args, [video, out, '00:00:30']);

    await pick(s, 'selectMetaFile', video);
    await s.page.fill('#metaTitle', '  标题 "A" ');
    await s.page.fill('#metaYear', '2024');
    await s.callDone('EditMetadata', () => s.click('saveMeta'));
    assert.deepEqual(s.callsOf('EditMetadata').at(-1).args, [video, out, '标题 "A"', '2024', '']);

    await pick(s, 'selectSubFile', srt);
    assert.equal(await s.callDone('ConvertSubtitle', () => s.click('convertSub')), true);
    assert.deepEqual(s.callsOf('ConvertSubtitle').at(-1).args, [srt, out]);

    const batchDir = media.scratchDir('tools-batch-conv');
    media.writeSrt(path.join(batchDir, 'a.srt'), [['00:00:01,000', '00:00:02,000', 'a']]);
    await pick(s, 'selectBatchSubDir', batchDir);
    await s.page.check('input[name=batchSubFmt][value=ass]');
    const converted = s.callDone('BatchConvertSubtitles', async () => {
      await s.click('batchConvertSubs');
      const asked = await s.answerDialog('true');
      assert.equal(asked.title, '批量转换');
      assert.match(asked.message, /已存在的同名文件会被覆盖/);
    });
    assert.equal(await converted, 1);
    assert.deepEqual(s.callsOf('BatchConvertSubtitles').at(-1).args, [batchDir, 'ass']);

    await s.page.check('input[name=audioFmt][value=flac]');
    await s.callDone('ExtractAudio', () => s.click('extractAudio'));
    assert.deepEqual(s.callsOf('ExtractAudio').at(-1).args, [dir, out, 'flac']);
    // Outcomes reach the log on the mux tab.
    const lines = await s.logLines();
    assert.ok(lines.some((l) => l.level === 'ok'), JSON.stringify(lines));
  });

  test('the environment check shows the version line and eight tags', async () => {
    const info = await env.host.call('GetFFmpegInfo');
    const map = await env.host.call('DetectEncoders');
    const before = s.calls.length;
    await s.click('checkFFmpegEnv');
    await s.page.waitForFunction(() => document.querySelectorAll('#encoderList .enc-tag').length === 8);
    assert.deepEqual(s.calls.slice(before).map((c) => c.name).sort(), ['DetectEncoders', 'GetFFmpegInfo']);
    assert.equal(await s.text('#ffmpegVersion'), info);
    assert.match(info, /ffmpeg/i);
    const tags = await s.page.$$eval('#encoderList .enc-tag', (t) => t.map((x) => [x.textContent, x.classList.contains('ok')]));
    const names = ['libx264', 'libx265', 'h264_nvenc', 'hevc_nvenc', 'h264_amf', 'hevc_amf', 'h264_qsv', 'hevc_qsv'];
    const labels = ['CPU · H.264', 'CPU · H.265', 'NVIDIA · H.264', 'NVIDIA · H.265', 'AMD · H.264', 'AMD · H.265', 'Intel · H.264', 'Intel · H.265'];
    assert.deepEqual(tags, names.map((n, i) => [labels[i], map[n] === true]));
  });
});

describe('tools tab: a failed environment check', () => {
  let s;
  before(async () => {
    s = await openSession();
    await s.answerCall('GetFFmpegInfo', { fail: 'gone' });
    await s.tab('tools');
  });
  after(async () => { await s.close(); });

  test('leaves "检测中..." in the version line', async () => {
    await s.callDone('GetFFmpegInfo', () => s.click('checkFFmpegEnv'));
    await s.page.waitForTimeout(200);
    assert.equal(await s.text('#ffmpegVersion'), '检测中...');
    assert.equal(await s.visible('#ffmpegInfoPanel'), true);
    assert.equal(await s.page.$$eval('#encoderList .enc-tag', (t) => t.length), 0);
    await s.expectToast('调用失败: GetFFmpegInfo: gone', 'error');
  });
});

describe('tools tab: a failed conversion', () => {
  let s;
  const dir = media.scratchDir('tools-failed-call');
  const srt = media.writeSrt(path.join(dir, 'f.srt'), [['00:00:01,000', '00:00:02,000', 'a']]);

  before(async () => {
    s = await openSession();
    await setFolders(s, undefined, media.scratchDir('tools-failed-call-out'));
    await pick(s, 'selectSubFile', srt);
  });
  after(async () => { await s.close(); });

  test('is shown as a toast and as an error line in the log', async () => {
    await s.answerCall('ConvertSubtitle', { fail: 'x' });
    await s.clearLogArea();
    await s.resetToast();
    await s.callDone('ConvertSubtitle', () => s.click('convertSub'));
    await s.expectToast('调用失败: ConvertSubtitle: x', 'error');
    await s.waitLog('调用失败: ');
    const lines = await s.logLines();
    assert.deepEqual(lines.map((l) => [l.level, l.msg]), [['error', '调用失败: ConvertSubtitle: x']]);
    assert.match(lines[0].time, /^\d\d:\d\d:\d\d$/);
    // The page stays usable: the next call goes out and its answer is taken.
    await s.page.unroute('**/__corvane/call');
    assert.equal(await s.callDone('ConvertSubtitle', () => s.click('convertSub')), true);
  });
});
