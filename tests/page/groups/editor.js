'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, env, media } = require('../lib/env');

const dir = media.scratchDir('editor');

// Loads `file`; when earlier steps left edits behind, the page first asks whether to
// drop them, and the answer is yes.
async function load(s, file) {
  await env.host.queueDialogs([file]);
  return s.callDone('LoadSubtitle', async () => {
    const before = s.callsOf('LoadSubtitle').length;
    await s.click('selectSubEditFile');
    while (s.callsOf('LoadSubtitle').length === before) {
      if (await s.page.$('#modalDialog')) {
        await s.answerDialog('true');
        break;
      }
      await s.page.waitForTimeout(25);
    }
  });
}

const rows = (s) => s.page.$$eval('#subTableBody .sub-row', (r) => r.map((x) => ({
  n: x.querySelector('.sub-idx').textContent,
  start: x.querySelector('.sub-start').value,
  end: x.querySelector('.sub-end').value,
  text: x.querySelector('.sub-text').value,
})));

const hits = (s) => s.page.$$eval('#subTableBody .sub-row', (r) => r.map((x, i) => [i, x.querySelector('.sub-text').classList.contains('find-hit')])
  .filter(([, h]) => h).map(([i]) => i));

describe('subtitle editor', () => {
  let s;
  const five = media.writeSrt(path.join(dir, 'five.srt'), [
    ['00:00:01,000', '00:00:02,000', '一 <i>x</i> & y'],
    ['00:00:02,500', '00:00:03,000', '二'],
    ['00:00:03,500', '00:00:04,000', '三\n第二行'],
    ['00:00:04,500', '00:00:05,000', '四'],
    ['00:00:05,500', '00:00:06,000', '五'],
  ]);

  before(async () => { s = await openSession(); await s.tab('subtitle'); });
  after(async () => { await s.close(); });

  test('the empty state', async () => {
    assert.equal(await s.page.isDisabled('#subSaveBtn'), true);
    assert.equal(await s.page.isDisabled('#subSaveAsBtn'), true);
    for (const id of ['subFindBar', 'subStats', 'subFooterBar']) assert.equal(await s.visible('#' + id), false, id);
    assert.equal((await s.text('#subTableBody')).trim(), '请选择字幕文件');
    // Saving with no file does nothing.
    await s.page.$eval('#subSaveBtn', (b) => { b.disabled = false; b.click(); b.disabled = true; });
    assert.equal(s.callsOf('SaveSubtitle').length, 0);
  });

  test('loading shows every cue as typed, with the statistics line', async () => {
    const entries = await load(s, five);
    assert.equal(entries.length, 5);
    assert.deepEqual(await rows(s), entries.map((e) => ({ n: String(e.index), start: e.start, end: e.end, text: e.text })));
    assert.equal((await rows(s))[0].text, '一 <i>x</i> & y');
    assert.equal(await s.page.$$eval('#subTableBody i', (x) => x.length), 0);
    assert.equal(await s.text('#subStats'), '共 5 条字幕  ·  格式: SRT');
    assert.equal(await s.value('subEditFile'), five);
    assert.equal(await s.page.isDisabled('#subSaveBtn'), false);
    assert.equal(await s.visible('#subFooterBar'), true);
    const [h1, h3] = await s.page.$$eval('#subTableBody .sub-text', (t) => [t[0].offsetHeight, t[2].offsetHeight]);
    assert.ok(h3 > h1, 'a two-line cue is taller');
    assert.deepEqual(await s.page.$eval('#subTableBody .sub-row', (r) => [r.querySelector('.sub-start').placeholder,
      r.querySelector('.sub-end').placeholder, r.querySelector('.sub-del').title]), ['start', 'end', '删除']);
  });

  test('deleting the second row renumbers and recounts', async () => {
    await s.page.click('#subTableBody .sub-row:nth-child(2) .sub-del');
    const r = await rows(s);
    assert.deepEqual(r.map((x) => x.n), ['1', '2', '3', '4']);
    assert.deepEqual(r.map((x) => x.text), ['一 <i>x</i> & y', '三\n第二行', '四', '五']);
    assert.equal(await s.text('#subStats'), '共 4 条字幕  ·  格式: SRT');
  });

  test('appending takes the last end time, or zero for an empty table', async () => {
    await s.click('addSubtitleRow');
    let r = await rows(s);
    assert.deepEqual(r.at(-1), { n: '5', start: '00:00:06,000', end: '00:00:06,000', text: '' });
    assert.equal(await s.text('#subStats'), '共 5 条字幕  ·  格式: SRT');
    assert.equal(await s.page.evaluate(() => document.activeElement === document.querySelector('#subTableBody .sub-row:last-child .sub-text')), true);
    while ((await rows(s)).length) await s.page.click('#subTableBody .sub-row .sub-del');
    assert.equal(await s.text('#subStats'), '共 0 条字幕  ·  格式: SRT');
    await s.click('addSubtitleRow');
    r = await rows(s);
    assert.deepEqual(r, [{ n: '1', start: '00:00:00,000', end: '00:00:00,000', text: '' }]);
    assert.equal(await s.text('#subStats'), '共 1 条字幕  ·  格式: SRT');
  });

  test('find next wraps around', async () => {
    const three = media.writeSrt(path.join(dir, 'three.srt'), [
      ['00:00:01,000', '00:00:02,000', 'hello a'], ['00:00:03,000', '00:00:04,000', 'b'], ['00:00:05,000', '00:00:06,000', 'HELLO c']]);
    await load(s, three);
    await s.click('openFindBar');
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'subFindInput');
    await s.page.fill('#subFindInput', 'Hello');
    const seen = [];
    for (let i = 0; i < 3; i++) {
      await s.click('findNextSub');
      seen.push(await hits(s));
    }
    assert.deepEqual(seen, [[0], [2], [0]]);
    await s.page.check('#subFindCase');
    await s.click('findNextSub');
    await s.expectToast('未找到匹配内容', 'warn');
    await s.page.uncheck('#subFindCase');
    await s.page.fill('#subFindInput', 'zzz');
    await s.resetToast();
    await s.click('findNextSub');
    await s.expectToast('未找到匹配内容', 'warn');
    await s.click('closeFindBar');
    assert.equal(await s.visible('#subFindBar'), false);
    assert.deepEqual(await hits(s), []);
  });

  test('replace all counts changed cues, ignoring case unless asked', async () => {
    const file = media.writeSrt(path.join(dir, 'replace.srt'), [
      ['00:00:01,000', '00:00:02,000', 'Hello HELLO'], ['00:00:03,000', '00:00:04,000', 'none'],
      ['00:00:05,000', '00:00:06,000', 'hello $& a.b']]);
    await load(s, file);
    await s.click('openFindBar');
    await s.page.fill('#subFindInput', '');
    await s.click('replaceAllSub');
    await s.expectToast('请输入搜索文本', 'warn');
    await s.page.fill('#subFindInput', 'hello');
    await s.page.fill('#subReplaceInput', 'hi');
    await s.page.check('#subFindCase');
    await s.click('replaceAllSub');
    await s.expectToast('已替换 1 处', 'ok');
    assert.deepEqual((await rows(s)).map((r) => r.text), ['Hello HELLO', 'none', 'hi $& a.b']);
    await s.page.uncheck('#subFindCase');
    await s.page.fill('#subReplaceInput', '$1');
    await s.click('replaceAllSub');
    await s.expectToast('已替换 1 处', 'ok');
    assert.deepEqual((await rows(s)).map((r) => r.text), ['$1 $1', 'none', 'hi $& a.b']);
    await s.page.fill('#subFindInput', 'A.B');
    await s.page.fill('#subReplaceInput', '');
    await s.click('replaceAllSub');
    await s.expectToast('已替换 1 处', 'ok');
    assert.equal((await rows(s))[2].text, 'hi $& ');
    await s.page.fill('#subFindInput', 'absent');
    await s.click('replaceAllSub');
    await s.expectToast('未找到匹配内容', 'warn');
    await s.click('closeFindBar');
  });

  test('save writes the loaded file; the backend reads back what the table showed', async () => {
    const file = media.writeSrt(path.join(dir, 'save.srt'), [
      ['00:00:01,000', '00:00:02,000', 'a'], ['00:00:03,000', '00:00:04,000', 'b'], ['00:00:05,000', '00:00:06,000', 'c']]);
    await load(s, file);
    await s.page.fill('#subTableBody .sub-row:nth-child(1) .sub-text', '改 <b>1</b>\n第二行');
    await s.page.fill('#subTableBody .sub-row:nth-child(2) .sub-start', ' 00:00:02,500 ');
    await s.page.click('#subTableBody .sub-row:nth-child(3) .sub-del');
    await s.click('addSubtitleRow');
    await s.page.fill('#subTableBody .sub-row:nth-child(3) .sub-text', '新行');
    assert.equal(await s.callDone('SaveSubtitle', () => s.click('saveSubtitle')), true);
    const call = s.callsOf('SaveSubtitle').at(-1);
    assert.equal(call.args[0], file);
    assert.equal(call.args[1], file);
    assert.deepEqual(call.args[2].map((e) => [e.index, e.start, e.end, e.text, e.format, e.assParts]), [
      [1, '00:00:01,000', '00:00:02,000', '改 <b>1</b>\n第二行', 'srt', []],
      [2, '00:00:02,500', '00:00:04,000', 'b', 'srt', []],
      [3, '00:00:04,000', '00:00:04,000', '新行', 'srt', []],
    ]);
    const back = await env.host.call('LoadSubtitle', file);
    assert.deepEqual(back.map((e) => [e.start, e.end, e.text]), (await rows(s)).map((r) => [r.start.trim(), r.end, r.text]));
  });

  test('save as proposes the file name, then save writes the loaded file again', async () => {
    const file = media.writeSrt(path.join(dir, 'orig name.srt'), [['00:00:01,000', '00:00:02,000', 'x']]);
    await load(s, file);
    const target = path.join(media.scratchDir('editor-saveas'), 'copy.srt');
    await env.host.queueDialogs([target]);
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitleAs'));
    // The dialog opens beside the loaded file.
    assert.deepEqual(s.callsOf('SelectSaveFile').at(-1).args, ['另存为', 'orig name.srt', file]);
    assert.deepEqual(s.callsOf('SaveSubtitle').at(-1).args.slice(0, 2), [file, target]);
    assert.ok(fs.existsSync(target));
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    assert.deepEqual(s.callsOf('SaveSubtitle').at(-1).args.slice(0, 2), [file, file]);
    // A cancelled save dialog saves nothing.
    const before = s.callsOf('SaveSubtitle').length;
    await env.host.queueDialogs(['']);
    await s.callDone('SelectSaveFile', () => s.click('saveSubtitleAs'));
    await s.page.waitForTimeout(100);
    assert.equal(s.callsOf('SaveSubtitle').length, before);
  });

  test('an ASS file keeps its other fields through a save', async () => {
    const file = path.join(dir, 'styled.ass');
    fs.writeFileSync(file, [
      '[Script Info]', 'ScriptType: v4.00+', '', '[V4+ Styles]',
      'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding',
      'Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1',
      '', '[Events]', 'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text',
      'Dialogue: 0,0:00:01.00,0:00:02.00,Default,Bob,0,0,0,,{\\i1}你好{\\i0}',
      'Dialogue: 1,0:00:03.00,0:00:04.00,Default,,0,0,0,,再见', ''].join('\n'));
    const entries = await load(s, file);
    assert.equal(await s.text('#subStats'), '共 2 条字幕  ·  格式: ASS');
    await s.page.fill('#subTableBody .sub-row:nth-child(2) .sub-text', '再见了');
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    const sent = s.callsOf('SaveSubtitle').at(-1).args[2];
    assert.deepEqual(sent.map((e) => e.assParts), entries.map((e) => e.assParts));
    const back = await env.host.call('LoadSubtitle', file);
    assert.deepEqual(back.map((e) => [e.text, e.assParts]), [['{\\i1}你好{\\i0}', entries[0].assParts], ['再见了', entries[1].assParts]]);
  });

  test('a file that yields no cues keeps what the editor had', async () => {
    const before = await rows(s);
    const stats = await s.text('#subStats');
    const file = await s.value('subEditFile');
    const bad = path.join(dir, 'nothing.srt');
    fs.writeFileSync(bad, 'no cues here\n');
    await load(s, bad);
    await s.expectToast('未能解析字幕文件', 'error');
    assert.deepEqual(await rows(s), before);
    assert.equal(await s.text('#subStats'), stats);
    assert.equal(await s.value('subEditFile'), file);
    assert.equal(await s.page.isDisabled('#subSaveBtn'), false);
  });
});
