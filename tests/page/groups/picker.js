'use strict';
// The page's own file picker, as a host without dialogs (the server) shows it: over the
// host's roots through ListFolder, by mouse and by keyboard; and 打开文件夹 shown in it.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, startPageHost, media } = require('../lib/env');

const CUES = [['00:00:00,200', '00:00:01,000', '第一句'], ['00:00:01,100', '00:00:01,900', '第二句']];
const sum = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// Two roots and a sibling of the first whose name starts like it (not a root).
function makeTree() {
  const r1 = media.scratchDir('pick-r1');
  const r2 = media.scratchDir('pick-r2');
  const sibling = media.scratchDir('pick-r1x');
  for (const d of ['Movies/Season 2', 'alpha', 'beta', 'out']) fs.mkdirSync(path.join(r1, d), { recursive: true });
  fs.mkdirSync(path.join(r2, 'Beta'));
  fs.writeFileSync(path.join(r1, 'readme.txt'), 'x');
  const movies = path.join(r1, 'Movies');
  fs.writeFileSync(path.join(movies, 'ep01.mp4'), Buffer.alloc(3 * 1024 * 1024));
  media.writeSrt(path.join(movies, 'ep01.srt'), CUES);
  fs.writeFileSync(path.join(movies, 'ep01.ass'), '[Script Info]\n');
  fs.writeFileSync(path.join(movies, 'notes.txt'), 'n');
  media.writeSrt(path.join(movies, 'Season 2', 'x.srt'), CUES);
  fs.writeFileSync(path.join(sibling, 'secret.srt'), 's');
  return { r1, r2, sibling, movies };
}

// What the picker shows now.
function pickerState(s) {
  return s.page.evaluate(() => {
    const box = document.getElementById('pickerDialog');
    if (!box) return null;
    const list = document.getElementById('pickerList');
    const active = list.getAttribute('aria-activedescendant');
    return {
      crumbs: Array.from(box.querySelectorAll('.picker-crumb')).map((c) => c.textContent),
      current: (box.querySelector('.picker-crumb[aria-current="location"]') || {}).textContent,
      names: Array.from(list.querySelectorAll('.picker-item')).map((i) => i.querySelector('.picker-name').textContent),
      active: active ? document.getElementById(active).querySelector('.picker-name').textContent : '',
      status: document.getElementById('pickerStatus').textContent,
      focus: document.activeElement ? document.activeElement.id : '',
    };
  });
}

async function waitPicker(s, current) {
  await s.page.waitForSelector('#pickerDialog:not([aria-busy])');
  await s.page.waitForFunction((c) => {
    const box = document.getElementById('pickerDialog');
    const at = box && !box.hasAttribute('aria-busy') && box.querySelector('.picker-crumb[aria-current="location"]');
    return at && at.textContent === c;
  }, current);
  return pickerState(s);
}

const item = (name) => `#pickerList .picker-item:has(.picker-name:text-is("${name}"))`;
const closed = (s) => s.page.waitForSelector('#pickerDialog', { state: 'detached' });

describe('picker', () => {
  let s;
  let host;
  let tree;
  before(async () => {
    tree = makeTree();
    host = await startPageHost([tree.r1, tree.r2]);
    s = await openSession({ host });
  });
  after(async () => { await s.close(); });

  test('a folder by mouse: the roots, breadcrumbs, folders first, sizes and dates', async () => {
    await s.click('selectInput');
    let p = await waitPicker(s, '全部位置');
    const dialog = await s.page.$eval('#pickerDialog', (d) => ({
      role: d.getAttribute('role'), modal: d.getAttribute('aria-modal'),
      label: document.getElementById(d.getAttribute('aria-labelledby')).textContent,
      list: document.getElementById('pickerList').getAttribute('role'),
    }));
    assert.deepEqual(dialog, { role: 'dialog', modal: 'true', label: '选择输入目录', list: 'listbox' });
    assert.deepEqual(p.names, [tree.r1, tree.r2]);
    assert.equal(await s.page.isDisabled('#pickerOk'), true, 'the list of roots is no folder to choose');
    await s.page.click(item(tree.r1));
    p = await waitPicker(s, tree.r1);
    // Folders first, each group in the desktop's order; files shown but not choosable for a folder.
    assert.deepEqual(p.names, ['alpha', 'beta', 'Movies', 'out', 'readme.txt']);
    assert.equal(await s.page.getAttribute(item('readme.txt'), 'aria-disabled'), 'true');
    await s.page.click(item('Movies'));
    p = await waitPicker(s, 'Movies');
    assert.deepEqual(p.crumbs, ['全部位置', tree.r1, 'Movies']);
    assert.deepEqual(p.names, ['Season 2', 'ep01.ass', 'ep01.mp4', 'ep01.srt', 'notes.txt']);
    const row = await s.page.$eval(item('ep01.mp4'), (i) => [i.querySelector('.picker-size').textContent,
      i.querySelector('.picker-date').textContent]);
    assert.equal(row[0], '3.0 MB');
    assert.match(row[1], /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    assert.equal(p.status, '1 个文件夹，4 个文件');
    // Back by a breadcrumb and the up button, then in again.
    await s.page.click(`.picker-crumb[data-path="${tree.r1}"]`);
    await waitPicker(s, tree.r1);
    await s.page.click('#pickerUp');
    await waitPicker(s, '全部位置');
    await s.page.click(item(tree.r1));
    await waitPicker(s, tree.r1);
    await s.page.click(item('Movies'));
    await waitPicker(s, 'Movies');
    await s.callDone('ScanDirectory', () => s.page.click('#pickerOk'));
    await closed(s);
    assert.equal(await s.value('inputDir'), tree.movies);
    assert.equal(await s.page.evaluate(() => document.activeElement.dataset.action), 'selectInput', 'focus is back');
    assert.deepEqual(s.calls.filter((c) => /^Select/.test(c.name)), [], 'no dialog of the host was asked for');
  });

  test('a folder by keyboard: type-ahead, Backspace, Enter and a focus kept inside', async () => {
    await s.page.focus('[data-action=selectOutput]');
    await s.page.keyboard.press('Enter');
    // The empty output field opens where the input folder is.
    let p = await waitPicker(s, 'Movies');
    assert.equal(p.focus, 'pickerList');
    for (let i = 0; i < 12; i++) {
      await s.page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      assert.equal(await s.page.evaluate(() => !!document.activeElement.closest('#pickerDialog')), true, 'focus trapped');
    }
    await s.page.focus('#pickerList');
    await s.page.keyboard.press('Backspace');
    p = await waitPicker(s, tree.r1);
    assert.equal(p.active, 'Movies', 'the folder we came from is selected');
    await s.page.keyboard.type('o');
    assert.equal((await pickerState(s)).active, 'out');
    await s.page.waitForTimeout(900);
    await s.page.keyboard.type('re');
    assert.equal((await pickerState(s)).active, 'readme.txt', 'letters typed together find a name');
    await s.page.waitForTimeout(900);
    await s.page.keyboard.type('o');
    await s.page.keyboard.press('Enter');
    p = await waitPicker(s, 'out');
    assert.equal(p.status, '此文件夹为空');
    await s.page.keyboard.press('Tab');
    await s.page.keyboard.press('Tab');
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'pickerOk');
    await s.page.keyboard.press('Enter');
    await closed(s);
    assert.equal(await s.value('outputDir'), path.join(tree.r1, 'out'));
  });

  test('a subtitle file by keyboard and by mouse, through the filter', async () => {
    await s.tab('tools');
    await s.click('selectQualitySubFile');
    let p = await waitPicker(s, 'Movies');
    assert.deepEqual(p.names, ['Season 2', 'ep01.ass', 'ep01.srt']);
    assert.equal(await s.page.$eval('#pickerFilter', (f) => f.selectedOptions[0].textContent), '字幕文件（*.srt *.ass *.ssa）');
    await s.page.selectOption('#pickerFilter', '');
    await s.page.waitForFunction(() => document.querySelectorAll('#pickerList .picker-item').length === 5);
    await s.page.selectOption('#pickerFilter', { index: 0 });
    await s.page.waitForFunction(() => document.querySelectorAll('#pickerList .picker-item').length === 3);
    await s.page.focus('#pickerList');
    await s.page.keyboard.press('End');
    assert.equal((await pickerState(s)).active, 'ep01.srt');
    await s.page.keyboard.press('Enter');
    await closed(s);
    assert.equal(await s.value('qualitySubFile'), path.join(tree.movies, 'ep01.srt'));

    // Mouse: a click selects, 打开 chooses; a double click chooses at once.
    await s.click('selectSubFile');
    await waitPicker(s, 'Movies');
    assert.equal(await s.page.isDisabled('#pickerOk'), true);
    await s.page.click(item('ep01.ass'));
    await s.page.click('#pickerOk');
    await closed(s);
    assert.equal(await s.value('subConvertFile'), path.join(tree.movies, 'ep01.ass'));
    await s.click('selectFontCheckFile');
    await waitPicker(s, 'Movies');
    await s.page.click(item('Season 2'));
    await waitPicker(s, 'Season 2');
    await s.page.dblclick(item('x.srt'));
    await closed(s);
    assert.equal(await s.value('fontCheckFile'), path.join(tree.movies, 'Season 2', 'x.srt'));
  });

  test('each field reopens at its own last folder; Esc leaves the field as it was', async () => {
    await s.reload();
    await s.tab('tools');
    await s.page.evaluate(() => { document.getElementById('fontCheckFile').value = ''; });
    await s.click('selectFontCheckFile');
    await waitPicker(s, 'Season 2');
    await s.page.keyboard.press('Escape');
    await closed(s);
    assert.equal(await s.value('fontCheckFile'), '');
    assert.equal(await s.page.evaluate(() => document.activeElement.dataset.action), 'selectFontCheckFile');
    await s.click('selectTrimFile');
    const p = await waitPicker(s, 'Movies');
    assert.deepEqual(p.names, ['Season 2', 'ep01.mp4'], 'video filter');
    await s.page.click('#pickerCancel');
    await closed(s);
    assert.equal(await s.value('trimFile'), '');
  });

  test('a save target by keyboard and by mouse; replacing asks first', async () => {
    const source = path.join(tree.movies, 'ep01.srt');
    const before = sum(source);
    await s.tab('subtitle');
    // A field not used yet opens where the last choice was made.
    await s.click('selectSubEditFile');
    await waitPicker(s, 'Season 2');
    await s.page.keyboard.press('Backspace');
    await waitPicker(s, 'Movies');
    await s.page.keyboard.type('ep01.s');
    await s.callDone('LoadSubtitle', () => s.page.keyboard.press('Enter'));
    await closed(s);
    await s.click('saveSubtitleAs');
    let p = await waitPicker(s, 'Movies');
    assert.equal(p.focus, 'pickerName');
    assert.equal(await s.value('pickerName'), 'ep01.srt');
    await s.page.fill('#pickerName', 'a/b.srt');
    await s.page.keyboard.press('Enter');
    p = await pickerState(s);
    assert.equal(p.status, '文件名不能包含 / 或 \\');
    await s.page.fill('#pickerName', 'copy.srt');
    await s.callDone('SaveSubtitle', () => s.page.keyboard.press('Enter'));
    await closed(s);
    const copy = path.join(tree.movies, 'copy.srt');
    assert.equal(fs.readFileSync(copy, 'utf8').includes('第二句'), true);

    // An existing name: the question comes first, "取消" keeps the picker open.
    await s.click('saveSubtitleAs');
    await waitPicker(s, 'Movies');
    await s.page.click(item('copy.srt'));
    assert.equal(await s.value('pickerName'), 'copy.srt');
    const copyBefore = sum(copy);
    const fresh = fs.statSync(copy).mtimeMs;
    await s.page.click('#pickerOk');
    const asked = await s.answerDialog('false');
    assert.deepEqual([asked.title, asked.message], ['替换文件', '“copy.srt” 已存在，要替换它吗？']);
    assert.equal(await s.visible('#pickerDialog'), true);
    assert.equal(fs.statSync(copy).mtimeMs, fresh);
    await s.page.click('#pickerOk');
    await s.callDone('SaveSubtitle', () => s.answerDialog('true'));
    await closed(s);
    assert.equal(sum(copy), copyBefore, 'the same cues written again');

    // Mouse: into a folder, a new name, 保存.
    await s.click('saveSubtitleAs');
    await waitPicker(s, 'Movies');
    await s.page.click(item('Season 2'));
    await waitPicker(s, 'Season 2');
    await s.page.fill('#pickerName', '第二季.srt');
    await s.callDone('SaveSubtitle', () => s.page.click('#pickerOk'));
    await closed(s);
    assert.equal(fs.existsSync(path.join(tree.movies, 'Season 2', '第二季.srt')), true);
    assert.equal(sum(source), before, 'the source is untouched');
  });

  test('nothing outside the roots is listed or reached', async () => {
    await s.tab('tools');
    // A field pointing at the sibling of a root opens at the roots instead.
    await s.page.evaluate(() => localStorage.removeItem('corvane-picker-folders'));
    await s.page.evaluate((f) => { document.getElementById('batchSubDir').value = f; }, tree.sibling);
    await s.click('selectBatchSubDir');
    const p = await waitPicker(s, '全部位置');
    assert.deepEqual(p.names, [tree.r1, tree.r2]);
    await s.page.keyboard.press('Escape');
    await closed(s);
    await assert.rejects(host.call('ListFolder', tree.sibling, ''), /不在允许的文件夹内/);
    await assert.rejects(host.call('ListFolder', tree.r1 + '/../pick-r1x', ''), /不在允许的文件夹内/);
  });
});

describe('picker: 打开文件夹 after a batch', () => {
  let s;
  let host;
  let root;
  before(async () => {
    root = media.scratchDir('open-root');
    host = await startPageHost([root]);
    s = await openSession({ host });
  });
  after(async () => { await s.close(); });

  test('shows the output folder in the picker, not a file manager on the host', async () => {
    const input = path.join(root, 'in');
    const output = path.join(root, 'out');
    fs.mkdirSync(input);
    media.clipCopy(path.join(input, 'ep.mp4'));
    media.writeSrt(path.join(input, 'ep.srt'), CUES);
    await s.page.evaluate(([i, o]) => localStorage.setItem('corvane-dirs', JSON.stringify({ inputDir: i, outputDir: o })),
      [input, output]);
    await s.reload();
    await s.page.check('#chkOpenOutput');
    await s.page.selectOption('#sourceAction', 'keep');
    await s.callDone('ProcessFiles', () => s.click('startProcess'));
    const p = await waitPicker(s, 'out');
    assert.equal(await s.text('#pickerTitle'), '输出目录');
    assert.deepEqual(p.names, ['ep.内封中字.mp4']);
    assert.equal(await s.page.textContent('#pickerOk'), '关闭');
    assert.equal(await s.page.getAttribute(item('ep.内封中字.mp4'), 'aria-disabled'), 'true');
    await s.page.click('#pickerOk');
    await closed(s);
    assert.equal(s.callsOf('ProcessFiles')[0].args[0].autoOpenOutput, false);
    assert.deepEqual(await host.opened(), []);
  });
});
