'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openSession, env } = require('../lib/env');

const record = (n, ok = true) => ({ time: `2026-01-01 00:${String(n % 60).padStart(2, '0')}`, file: `f${n}.mkv`,
  mode: '软封/MKV', elapsed: `${n}秒`, ok });

const items = (s) => s.page.$$eval('#historyList .history-item', (l) => l.map((x) => ({
  cells: Array.from(x.children).map((c) => c.textContent), ok: x.classList.contains('ok'), fail: x.classList.contains('fail') })));

async function emitAndWait(s, rec) {
  await env.host.emit('history', rec);
  await s.page.waitForFunction((f) => {
    const first = document.querySelector('#historyList .history-file');
    return first !== null && first.textContent === f;
  }, rec.file);
}

describe('history tab', () => {
  let s;
  before(async () => { s = await openSession(); await s.tab('history'); });
  after(async () => { await s.close(); });

  test('starts empty', async () => {
    assert.equal(await s.text('#historyCount'), '共 0 条记录');
    assert.equal(await s.text('#historyList'), '暂无处理记录');
  });

  test('records show newest first, failures marked, markup as text', async () => {
    await emitAndWait(s, record(1));
    await emitAndWait(s, { ...record(2, false), file: '<b>坏</b>.mkv' });
    await emitAndWait(s, record(3));
    assert.equal(await s.text('#historyCount'), '共 3 条记录');
    assert.deepEqual(await items(s), [
      { cells: ['✓', 'f3.mkv', '软封/MKV', '3秒', '2026-01-01 00:03'], ok: true, fail: false },
      { cells: ['✗', '<b>坏</b>.mkv', '软封/MKV', '2秒', '2026-01-01 00:02'], ok: false, fail: true },
      { cells: ['✓', 'f1.mkv', '软封/MKV', '1秒', '2026-01-01 00:01'], ok: true, fail: false },
    ]);
    assert.equal(await s.page.$$eval('#historyList b', (b) => b.length), 0);
    const stored = JSON.parse(await s.page.evaluate(() => localStorage.getItem('corvane-history')));
    assert.deepEqual(stored[1], { ...record(2, false), file: '<b>坏</b>.mkv' });
    // The failed glyph and bar are red, the successful ones green.
    const colours = await s.page.$$eval('#historyList .history-item', (l) => l.map((x) => [
      getComputedStyle(x).borderLeftColor, getComputedStyle(x.firstChild).color]));
    assert.deepEqual(colours, [['rgb(78, 201, 78)', 'rgb(46, 139, 46)'], ['rgb(244, 112, 103)', 'rgb(192, 57, 43)'],
      ['rgb(78, 201, 78)', 'rgb(46, 139, 46)']]);
  });

  test('at most 100 records: the oldest goes', async () => {
    await s.page.evaluate((list) => localStorage.setItem('corvane-history', JSON.stringify(list)),
      Array.from({ length: 100 }, (_, i) => record(100 - i)));
    await s.reload();
    await s.tab('history');
    assert.equal(await s.text('#historyCount'), '共 100 条记录');
    await env.host.emit('history', { ...record(0), file: 'NEW.mkv' });
    await s.page.waitForFunction(() => document.querySelector('#historyList .history-file').textContent === 'NEW.mkv');
    assert.equal(await s.text('#historyCount'), '共 100 条记录');
    const stored = JSON.parse(await s.page.evaluate(() => localStorage.getItem('corvane-history')));
    assert.equal(stored.length, 100);
    assert.equal(stored[0].file, 'NEW.mkv');
    assert.equal(stored[99].file, 'f2.mkv');
    assert.equal(await s.page.$$eval('#historyList .history-item', (l) => l.length), 100);
  });

  test('"清空" asks first, names the count, and keeps the list when declined', async () => {
    await s.click('clearHistory');
    const asked = await s.answerDialog('false');
    assert.deepEqual(asked, {
      title: '清空历史', message: '将删除全部 100 条处理记录，此操作无法撤销。', choices: [['false', '取消'], ['true', '清空']],
    });
    assert.equal(await s.text('#historyCount'), '共 100 条记录');
    assert.equal(JSON.parse(await s.page.evaluate(() => localStorage.getItem('corvane-history'))).length, 100);
    // Esc is a "no" too.
    await s.click('clearHistory');
    await s.page.waitForSelector('#modalDialog');
    await s.page.keyboard.press('Escape');
    await s.page.waitForSelector('#modalDialog', { state: 'detached' });
    assert.equal(await s.text('#historyCount'), '共 100 条记录');
    await s.click('clearHistory');
    await s.answerDialog('true');
    assert.equal(await s.text('#historyCount'), '共 0 条记录');
    assert.equal(await s.text('#historyList'), '暂无处理记录');
    assert.equal(await s.page.evaluate(() => localStorage.getItem('corvane-history')), null);
    // Nothing to clear: nothing asked.
    await s.click('clearHistory');
    await s.page.waitForTimeout(100);
    assert.equal(await s.page.$('#modalDialog'), null);
    assert.equal((await s.toast()).shown, false);
  });

  test('after a broken stored value the next record starts a new list', async () => {
    await s.page.evaluate(() => localStorage.setItem('corvane-history', '[{'));
    await s.reload();
    await s.tab('history');
    assert.equal(await s.text('#historyCount'), '共 0 条记录');
    await emitAndWait(s, record(7));
    assert.equal(await s.text('#historyCount'), '共 1 条记录');
    assert.equal(await s.visible('#tab-history'), true);
    await s.reload();
    assert.equal(await s.visible('#tab-mux'), true, 'the active tab is not kept');
    assert.equal(await s.text('#historyCount'), '共 1 条记录');
  });
});
