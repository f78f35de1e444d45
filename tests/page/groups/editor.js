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
    // The fields are named for screen readers in the page's language, not by their placeholders.
    const row = await s.page.locator('#subTableBody .sub-row').first().ariaSnapshot();
    for (const name of ['- textbox "开始时间"', '- textbox "结束时间"', '- textbox "字幕文本"', '- button "删除"']) {
      assert.ok(row.includes(name), `${name} in\n${row}`);
    }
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
    // The style's font is installed nowhere on the test machine.
    await s.page.waitForSelector('#subMissingFonts:not(.hidden)');
    assert.equal(await s.text('#subMissingFonts'), '缺少字体: Arial');
    await s.page.fill('#subTableBody .sub-row:nth-child(2) .sub-text', '再见了');
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    const sent = s.callsOf('SaveSubtitle').at(-1).args[2];
    assert.deepEqual(sent.map((e) => e.assParts), entries.map((e) => e.assParts));
    const back = await env.host.call('LoadSubtitle', file);
    assert.deepEqual(back.map((e) => [e.text, e.assParts]), [['{\\i1}你好{\\i0}', entries[0].assParts], ['再见了', entries[1].assParts]]);
  });

  test('a GBK file shows its encoding and keeps it through a save', async () => {
    const file = path.join(dir, 'gbk.srt');
    // GBK bytes of the text, made by the backend's own converter would prove nothing: written by hand.
    const head = Buffer.from('1\n00:00:01,000 --> 00:00:02,000\n');
    const gbk = Buffer.concat([head, Buffer.from([0xC4, 0xE3, 0xBA, 0xC3, 0xA3, 0xAC, 0xCA, 0xC0, 0xBD, 0xE7]),
      Buffer.from('\n')]);
    fs.writeFileSync(file, gbk);
    const entries = await load(s, file);
    assert.equal(entries[0].text, '你好，世界');
    await s.page.waitForFunction(() => subDetectedEncoding.textContent === '编码: GB18030');
    await s.page.fill('#subTableBody .sub-row:nth-child(1) .sub-text', '你好');
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    await s.expectToast('已保存: gbk.srt', 'ok');
    assert.deepEqual(fs.readFileSync(file), Buffer.concat([head, Buffer.from([0xC4, 0xE3, 0xBA, 0xC3]), Buffer.from('\n')]));
    // A chosen encoding is passed to the backend and the file read again in it.
    await s.callDone('LoadSubtitle', () => s.page.selectOption('#subEncoding', 'GB18030'));
    assert.deepEqual(s.callsOf('LoadSubtitle').at(-1).args, [file, 'GB18030']);
    await s.page.waitForFunction(() => subDetectedEncoding.textContent === '编码: GB18030');
    assert.equal((await rows(s))[0].text, '你好');
    await s.callDone('LoadSubtitle', () => s.page.selectOption('#subEncoding', ''));
  });

  test('Enter confirms and goes on; Shift+Enter breaks the line, saved as the format\'s break', async () => {
    const file = path.join(dir, 'enter.ass');
    const lines = [
      '[Script Info]', 'ScriptType: v4.00+', '', '[Events]',
      'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text',
      'Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,你好',
      'Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,再见',
      'Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,末行', ''];
    fs.writeFileSync(file, lines.join('\r\n'));
    await load(s, file);
    const focusedRow = () => s.page.evaluate(() => {
      const row = document.activeElement && document.activeElement.closest('.sub-row');
      if (!row) return 'none';
      const which = ['sub-start', 'sub-end', 'sub-text'].find((c) => document.activeElement.classList.contains(c));
      return row.dataset.pos + ' ' + which;
    });
    await s.page.click('#subTableBody .sub-row:nth-child(1) .sub-text');
    await s.page.keyboard.press('Control+End');
    await s.page.keyboard.type('甲');
    await s.page.keyboard.press('Shift+Enter');
    await s.page.keyboard.type('乙');
    await s.page.keyboard.press('Enter');
    // Enter added no line and moved to the next cue's text.
    assert.equal(await focusedRow(), '1 sub-text');
    // A line break left at the end of a text is dropped when Enter confirms it.
    await s.page.keyboard.press('Control+End');
    await s.page.keyboard.press('Shift+Enter');
    await s.page.keyboard.press('Enter');
    assert.equal(await focusedRow(), '2 sub-text');
    // In a time field too; on the last cue Enter leaves the field.
    await s.page.click('#subTableBody .sub-row:nth-child(2) .sub-end');
    await s.page.keyboard.press('Enter');
    assert.equal(await focusedRow(), '2 sub-end');
    await s.page.keyboard.press('Enter');
    assert.equal(await focusedRow(), 'none');
    assert.deepEqual((await rows(s)).map((r) => r.text), ['你好甲\n乙', '再见', '末行']);
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    // Only the edited cue changed; its break is ASS's \N, the CR LF line ends stay.
    lines[5] = 'Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,你好甲\\N乙';
    assert.equal(fs.readFileSync(file, 'utf8'), lines.join('\r\n'));
  });

  test('a UTF-8 file with stray bytes is shown with U+FFFD, and saving over it asks first', async () => {
    const file = path.join(dir, 'stray.srt');
    const bytes = Buffer.concat([Buffer.from('1\n00:00:01,000 --> 00:00:02,000\n你好'), Buffer.from([0xFF]),
      Buffer.from('世界，我们明天见。谢谢你的帮助，再见朋友们！\n')]);
    fs.writeFileSync(file, bytes);
    const entries = await load(s, file);
    assert.equal(entries[0].text, '你好\uFFFD世界，我们明天见。谢谢你的帮助，再见朋友们！');
    await s.page.waitForFunction(() => subDetectedEncoding.textContent === '编码: UTF-8');
    await s.click('saveSubtitle');
    const asked = await s.answerDialog('false');
    assert.match(asked.message, /无效的 UTF-8 字节/);
    assert.equal(s.callsOf('SaveSubtitle').filter((c) => c.args[1] === file).length, 0);
    assert.deepEqual(fs.readFileSync(file), bytes);
    await s.callDone('SaveSubtitle', async () => {
      await s.click('saveSubtitle');
      await s.answerDialog('true');
    });
    assert.equal(fs.readFileSync(file, 'utf8'), '1\n00:00:01,000 --> 00:00:02,000\n你好\uFFFD世界，我们明天见。谢谢你的帮助，再见朋友们！\n');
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

// A file far longer than the view: the table draws only the rows near the view, and
// every operation must still reach the cues that are not drawn.
describe('subtitle editor on a long file', () => {
  let s;
  const N = 3000;
  const stamp = (ms) => new Date(ms).toISOString().slice(11, 23).replace('.', ',');
  const textOf = (i) => {
    if (i === 2700) return 'cue 2700 needle';
    if (i === 2900) return 'cue 2900\n第二行\n第三行';
    if (i === 2901) return 'cue 2901 ' + '很长的一行字幕会折行'.repeat(12);
    return i % 7 === 3 ? `cue ${i}\n第二行` : `cue ${i}`;
  };
  const cueList = Array.from({ length: N }, (_, i) => [stamp(1000 + i * 2000), stamp(2500 + i * 2000), textOf(i)]);
  let file;

  // The drawn rows: their positions, and whether they follow each other without gaps.
  const drawn = (s) => s.page.$$eval('#subTableBody .sub-row', (r) => r.map((x) => Number(x.dataset.pos)));
  const frame = (s) => s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

  // Scrolls the table until the row of cue `pos` is drawn and in view.
  async function scrollToCue(s, pos) {
    for (let i = 0; i < 30; i++) {
      const done = await s.page.evaluate((p) => {
        const body = document.getElementById('subTableBody');
        const rows = Array.from(body.querySelectorAll('.sub-row'));
        const row = rows.find((r) => Number(r.dataset.pos) === p);
        if (row) {
          row.scrollIntoView({ block: 'center' });
          return true;
        }
        const first = Number(rows[0].dataset.pos);
        const last = Number(rows.at(-1).dataset.pos);
        const per = (rows.at(-1).getBoundingClientRect().bottom - rows[0].getBoundingClientRect().top) / rows.length;
        body.scrollTop += (p - (first + last) / 2) * per;
        return false;
      }, pos);
      await frame(s);
      if (done) return;
    }
    throw new Error('cue ' + pos + ' was never drawn');
  }

  const rowText = (s, pos) => s.page.$eval(`#subTableBody .sub-row[data-pos="${pos}"]`, (x) => ({
    n: x.querySelector('.sub-idx').textContent, start: x.querySelector('.sub-start').value, text: x.querySelector('.sub-text').value,
  }));

  // Drawn rows never overlap, and no text box hides part of its text.
  const layoutFaults = (s) => s.page.$$eval('#subTableBody .sub-row', (rows) => {
    const faults = [];
    rows.forEach((row, k) => {
      const box = row.querySelector('.sub-text');
      if (box.scrollHeight > box.clientHeight + 1) faults.push(`cue ${row.dataset.pos}: text cut off`);
      const next = rows[k + 1];
      if (next && Math.abs(next.getBoundingClientRect().top - row.getBoundingClientRect().bottom) > 1) {
        faults.push(`cue ${row.dataset.pos}: gap or overlap below`);
      }
      if (next && Number(next.dataset.pos) !== Number(row.dataset.pos) + 1) faults.push(`cue ${row.dataset.pos}: not followed by the next`);
    });
    return faults;
  });

  before(async () => {
    file = media.writeSrt(path.join(dir, 'long.srt'), cueList);
    s = await openSession();
    await s.tab('subtitle');
  });
  after(async () => { await s.close(); });

  test('loading draws only the rows near the view, in a table as tall as all cues', async () => {
    const entries = await load(s, file);
    assert.equal(entries.length, N);
    await frame(s);
    assert.equal(await s.text('#subStats'), `共 ${N} 条字幕  ·  格式: SRT`);
    const pos = await drawn(s);
    assert.ok(pos.length > 5 && pos.length < 120, `${pos.length} rows drawn`);
    assert.deepEqual(pos, pos.map((_, k) => k));
    assert.deepEqual(await rowText(s, 0), { n: '1', start: cueList[0][0], text: 'cue 0' });
    assert.ok(await s.page.$eval('#subTableBody', (b) => b.scrollHeight) > N * 25);
    assert.deepEqual(await layoutFaults(s), []);
  });

  test('rows far down have the height of their text, and scrolling to the end shows the last cue', async () => {
    await scrollToCue(s, 2901);
    assert.deepEqual(await layoutFaults(s), []);
    const heights = await s.page.$$eval('#subTableBody .sub-row', (rows) => Object.fromEntries(rows
      .filter((r) => ['2900', '2901', '2902', '2908'].includes(r.dataset.pos))
      .map((r) => [r.dataset.pos, r.querySelector('.sub-text').offsetHeight])));
    assert.ok(heights[2900] > heights[2908] && heights[2908] > heights[2902], JSON.stringify(heights));
    assert.ok(heights[2901] > heights[2902], 'a long line wraps: ' + JSON.stringify(heights));
    await s.page.$eval('#subTableBody', (b) => { b.scrollTop = b.scrollHeight; });
    await frame(s);
    await frame(s);
    const tail = await s.page.$eval('#subTableBody', (b) => {
      const rows = b.querySelectorAll('.sub-row');
      const last = rows[rows.length - 1];
      return { pos: last.dataset.pos, gap: b.getBoundingClientRect().bottom - last.getBoundingClientRect().bottom };
    });
    assert.equal(tail.pos, String(N - 1));
    assert.ok(Math.abs(tail.gap) <= 2, 'the last row ends the table: ' + tail.gap);
    assert.deepEqual(await layoutFaults(s), []);
    // A line break typed into a drawn cue makes its row taller and moves the next one down.
    await scrollToCue(s, 2950);
    const box = '#subTableBody .sub-row[data-pos="2950"] .sub-text';
    const h0 = await s.page.$eval(box, (x) => x.offsetHeight);
    await s.page.click(box);
    await s.page.keyboard.press('Control+End');
    await s.page.keyboard.press('Shift+Enter');
    await s.page.keyboard.type('新的一行');
    await frame(s);
    assert.ok(await s.page.$eval(box, (x) => x.offsetHeight) > h0);
    assert.deepEqual(await layoutFaults(s), []);
  });

  test('a wider or narrower table wraps the long rows again, without gaps or cut text', async () => {
    const height = async () => {
      await scrollToCue(s, 2901);
      return s.page.$eval('#subTableBody .sub-row[data-pos="2901"] .sub-text', (x) => x.offsetHeight);
    };
    const narrow = await height();
    await s.page.setViewportSize({ width: 1400, height: 720 });
    await frame(s);
    assert.ok(await height() < narrow, 'fewer lines in a wider column');
    assert.deepEqual(await layoutFaults(s), []);
    await s.page.setViewportSize({ width: 800, height: 720 });
    await frame(s);
    assert.equal(await height(), narrow);
    assert.deepEqual(await layoutFaults(s), []);
  });

  test('an edit far down survives scrolling away, a save and a reload', async () => {
    await scrollToCue(s, 2500);
    await s.page.fill('#subTableBody .sub-row[data-pos="2500"] .sub-text', '改过的 2500\n第二行');
    await s.page.fill('#subTableBody .sub-row[data-pos="2500"] .sub-end', ' 01:23:45,678 ');
    await s.page.$eval('#subTableBody', (b) => { b.scrollTop = 0; });
    await frame(s);
    assert.ok(!(await drawn(s)).includes(2500), 'the edited row is no longer drawn');
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    const sent = s.callsOf('SaveSubtitle').at(-1).args[2];
    assert.equal(sent.length, N);
    assert.deepEqual(sent.map((e) => e.index), sent.map((_, k) => k + 1));
    assert.deepEqual([sent[2500].text, sent[2500].end], ['改过的 2500\n第二行', '01:23:45,678']);
    assert.equal(sent[2950].text, textOf(2950) + '\n新的一行');
    const back = await env.host.call('LoadSubtitle', file);
    assert.equal(back.length, N);
    assert.deepEqual([back[2500].text, back[2500].end], ['改过的 2500\n第二行', '01:23:45,678']);
    assert.deepEqual(back.slice(0, 2500).map((e) => e.text), cueList.slice(0, 2500).map((c) => c[2]));
    // Loaded again, the page shows the saved text where it was.
    await load(s, file);
    await scrollToCue(s, 2500);
    assert.equal((await rowText(s, 2500)).text, '改过的 2500\n第二行');
  });

  test('find next scrolls to a cue that was not drawn, selects it and focuses its text', async () => {
    await s.page.$eval('#subTableBody', (b) => { b.scrollTop = 0; });
    await frame(s);
    await s.click('openFindBar');
    await s.page.fill('#subFindInput', 'NEEDLE');
    await s.click('findNextSub');
    const hit = await s.page.evaluate(() => {
      const body = document.getElementById('subTableBody');
      const marked = Array.from(body.querySelectorAll('.sub-text.find-hit'));
      const r = marked.length === 1 ? marked[0].getBoundingClientRect() : null;
      const view = body.getBoundingClientRect();
      return {
        marked: marked.map((x) => x.closest('.sub-row').dataset.pos),
        inView: r !== null && r.top >= view.top - 1 && r.bottom <= view.bottom + 1,
        focused: marked.length === 1 && document.activeElement === marked[0],
      };
    });
    assert.deepEqual(hit, { marked: ['2700'], inView: true, focused: true });
    // Scrolling away and back keeps the mark on that cue only.
    await s.page.$eval('#subTableBody', (b) => { b.scrollTop = 0; });
    await frame(s);
    assert.equal(await s.page.$$eval('#subTableBody .find-hit', (x) => x.length), 0);
    await scrollToCue(s, 2700);
    assert.deepEqual(await s.page.$$eval('#subTableBody .find-hit', (x) => x.map((b) => b.closest('.sub-row').dataset.pos)), ['2700']);
    // The next search wraps round to the same cue.
    await s.click('findNextSub');
    assert.deepEqual(await s.page.$$eval('#subTableBody .find-hit', (x) => x.map((b) => b.closest('.sub-row').dataset.pos)), ['2700']);
    await s.click('closeFindBar');
    assert.equal(await s.page.$$eval('#subTableBody .find-hit', (x) => x.length), 0);
  });

  test('replace all changes every cue, drawn or not', async () => {
    await s.click('openFindBar');
    await s.page.fill('#subFindInput', 'CUE ');
    await s.page.fill('#subReplaceInput', '第 ');
    await s.click('replaceAllSub');
    // Cue 2500 lost its "cue" in the edit saved above.
    await s.expectToast(`已替换 ${N - 1} 处`, 'ok');
    await s.click('closeFindBar');
    await scrollToCue(s, 0);
    assert.equal((await rowText(s, 0)).text, '第 0');
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    const sent = s.callsOf('SaveSubtitle').at(-1).args[2];
    assert.deepEqual(sent.filter((e) => /cue/i.test(e.text)).map((e) => e.index), []);
    assert.equal(sent[2500].text, '改过的 2500\n第二行');
    assert.equal(sent[2999].text, textOf(2999).replace('cue ', '第 '));
    assert.equal(sent[2901].text, textOf(2901).replace('cue ', '第 '));
    await scrollToCue(s, 2600);
    assert.equal((await rowText(s, 2600)).text, textOf(2600).replace('cue ', '第 '));
    assert.deepEqual(await layoutFaults(s), []);
  });

  test('deleting and appending beyond the first rows keep the model and the table in step', async () => {
    // The saves above changed the first file.
    const file = media.writeSrt(path.join(dir, 'long again.srt'), cueList);
    await load(s, file);
    await scrollToCue(s, 2000);
    await s.page.click('#subTableBody .sub-row[data-pos="2000"] .sub-del');
    assert.equal(await s.text('#subStats'), `共 ${N - 1} 条字幕  ·  格式: SRT`);
    await frame(s);
    assert.deepEqual(await rowText(s, 2000), { n: '2001', start: cueList[2001][0], text: textOf(2001) });
    assert.deepEqual(await layoutFaults(s), []);
    // Back at the top the rows are numbered by position too.
    await s.page.$eval('#subTableBody', (b) => { b.scrollTop = 0; });
    await frame(s);
    assert.equal((await rowText(s, 0)).n, '1');
    await s.click('addSubtitleRow');
    const added = await s.page.evaluate(() => {
      const box = document.activeElement;
      const row = box.closest('.sub-row');
      const r = box.getBoundingClientRect();
      const view = document.getElementById('subTableBody').getBoundingClientRect();
      return { pos: row.dataset.pos, n: row.querySelector('.sub-idx').textContent, start: row.querySelector('.sub-start').value,
        isText: box.classList.contains('sub-text'), inView: r.top >= view.top - 1 && r.bottom <= view.bottom + 1 };
    });
    assert.deepEqual(added, { pos: String(N - 1), n: String(N), start: cueList[N - 1][1], isText: true, inView: true });
    assert.equal(await s.text('#subStats'), `共 ${N} 条字幕  ·  格式: SRT`);
    await s.page.keyboard.type('末尾新行');
    await s.callDone('SaveSubtitle', () => s.click('saveSubtitle'));
    const sent = s.callsOf('SaveSubtitle').at(-1).args[2];
    assert.equal(sent.length, N);
    assert.deepEqual(sent.map((e) => e.index), sent.map((_, k) => k + 1));
    assert.deepEqual(sent.slice(1999, 2001).map((e) => e.text), [textOf(1999), textOf(2001)]);
    assert.deepEqual([sent[N - 1].start, sent[N - 1].end, sent[N - 1].text], [cueList[N - 1][1], cueList[N - 1][1], '末尾新行']);
    const back = await env.host.call('LoadSubtitle', file);
    assert.deepEqual(back.map((e) => e.text), sent.map((e) => e.text));
  });
});
