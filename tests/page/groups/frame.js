'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openSession, env } = require('../lib/env');

const MOON = '\u{1F319}';
const SUN = '\u2600';

describe('frame', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  test('document language, title and the mux tab at start', async () => {
    assert.equal(await s.page.getAttribute('html', 'lang'), 'zh-CN');
    assert.equal(await s.page.title(), 'Corvane');
    assert.equal(await s.visible('#tab-mux'), true);
    for (const t of ['tools', 'subtitle', 'history']) assert.equal(await s.visible('#tab-' + t), false);
    assert.equal(await s.text('.tab-btn.active'), '封装');
    assert.equal(await s.page.getAttribute('#themeToggle', 'title'), '切换主题');
    assert.equal(await s.page.getAttribute('#metaYear', 'placeholder'), '如 ' + new Date().getFullYear());
    assert.equal(s.callsOf('DetectEncoders').length, 1, 'encoders are asked for once at start');
  });

  test('theme toggles, is stored, and is restored', async () => {
    const state = () => s.page.evaluate(() => ({
      attr: document.documentElement.getAttribute('data-theme'),
      glyph: document.getElementById('themeToggle').textContent,
      stored: localStorage.getItem('corvane-theme'),
    }));
    assert.deepEqual(await state(), { attr: '', glyph: SUN, stored: null });
    await s.click('toggleTheme');
    assert.deepEqual(await state(), { attr: 'dark', glyph: MOON, stored: 'dark' });
    await s.reload();
    assert.deepEqual(await state(), { attr: 'dark', glyph: MOON, stored: 'dark' });
    await s.click('toggleTheme');
    assert.deepEqual(await state(), { attr: '', glyph: SUN, stored: '' });
  });

  test('a theme switch changes the variable colours and keeps the fixed ones', async () => {
    const colours = () => s.page.evaluate(() => {
      const cs = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
      return {
        bg: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
        log: getComputedStyle(document.documentElement).getPropertyValue('--log-error').trim(),
        header: getComputedStyle(document.documentElement).getPropertyValue('--header-bg').trim(),
        primary: cs('#startBtn', 'backgroundColor'),
        danger: cs('#stopBtn', 'backgroundColor'),
        toast: cs('#toast', 'backgroundColor'),
      };
    });
    const light = await colours();
    await s.click('toggleTheme');
    const dark = await colours();
    await s.click('toggleTheme');
    assert.deepEqual([light.bg, light.log, light.header], ['#EBEBEB', '#B02020', '#0078D4']);
    assert.deepEqual([dark.bg, dark.log, dark.header], ['#1A1A1A', '#F47067', '#111']);
    assert.equal(dark.primary, light.primary);
    assert.equal(dark.danger, light.danger);
    assert.equal(dark.toast, light.toast);
  });

  test('folders and history come back after a reload; the track list does not scan', async () => {
    await s.page.evaluate(() => {
      localStorage.setItem('corvane-dirs', JSON.stringify({ inputDir: '/media/in <x>', outputDir: '/media/out' }));
      localStorage.setItem('corvane-history', JSON.stringify([
        { time: '2026-01-02 03:04', file: 'a.mkv', mode: '软封/MKV', elapsed: '3秒', ok: true },
      ]));
    });
    const before = s.calls.length;
    await s.reload();
    assert.equal(await s.value('inputDir'), '/media/in <x>');
    assert.equal(await s.value('outputDir'), '/media/out');
    assert.deepEqual(await s.page.$$eval('#audioTrack option', (o) => o.map((x) => [x.value, x.textContent])),
      [['-1', '全部保留']]);
    assert.equal(await s.text('#historyCount'), '共 1 条记录');
    assert.equal(s.calls.slice(before).filter((c) => c.name === 'ScanDirectory').length, 0);
  });

  test('stored values that are not JSON are ignored without a message', async () => {
    await s.page.evaluate(() => {
      localStorage.setItem('corvane-dirs', '{"inputDir": "/x"');
      localStorage.setItem('corvane-history', 'not json');
    });
    await s.reload();
    assert.equal(await s.value('inputDir'), '');
    assert.equal(await s.value('outputDir'), '');
    assert.equal(await s.text('#historyCount'), '共 0 条记录');
    assert.deepEqual(await s.logLines(), []);
    assert.equal((await s.toast()).shown, false);
    await s.page.evaluate(() => localStorage.clear());
  });

  test('switching tabs keeps every field and shows one tab at a time', async () => {
    await s.reload();
    await s.page.fill('#filenameTmpl', '{name}.test');
    await s.page.fill('#audioDelay', '150');
    await s.page.check('input[name=mode][value=hard]');
    await s.tab('tools');
    await s.page.fill('#trimStart', '00:00:05');
    await s.page.fill('#metaTitle', '标题 <t>');
    await s.page.check('input[name=thumbGrid][value="5x4"]');
    await s.tab('subtitle');
    await s.page.click('[data-action=selectSubEditFile]'); // cancelled: the queue is empty
    await s.tab('history');
    assert.deepEqual(await s.page.$$eval('.tab-content', (t) => t.filter((x) => !x.classList.contains('hidden')).map((x) => x.id)),
      ['tab-history']);
    assert.equal(await s.text('.tab-btn.active'), '历史');
    await s.tab('mux');
    assert.equal(await s.value('filenameTmpl'), '{name}.test');
    assert.equal(await s.value('audioDelay'), '150');
    assert.equal(await s.page.isChecked('input[name=mode][value=hard]'), true);
    assert.equal(await s.visible('#hardsubOptions'), true);
    await s.tab('tools');
    assert.equal(await s.value('trimStart'), '00:00:05');
    assert.equal(await s.value('metaTitle'), '标题 <t>');
    assert.equal(await s.page.isChecked('input[name=thumbGrid][value="5x4"]'), true);
    await s.tab('mux');
  });

  test('the footer link asks the shell to open the address and leaves the page as it is', async () => {
    const url = s.page.url();
    const label = await s.text('.app-footer .footer-link');
    assert.match(label, /^https:\/\//);
    assert.equal(await s.text('.footer-brand'), 'Halvora');
    await s.page.click('.footer-link');
    await s.page.waitForTimeout(100);
    let opened = [];
    for (let i = 0; i < 50 && !opened.includes(label); i++) {
      opened = await env.host.opened();
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(opened.includes(label), 'opened: ' + JSON.stringify(opened));
    assert.equal(s.page.url(), url);
    assert.equal(await s.visible('#tab-mux'), true);
  });
});

describe('frame: toast timing', () => {
  let s;
  before(async () => { s = await openSession({ clock: true }); });
  after(async () => { await s.close(); });

  test('a second toast replaces the first at once and stays a full 2800 ms', async () => {
    await s.tab('tools');
    // Time moves only when the test says so; the refusals show their toasts at once.
    await s.page.clock.pauseAt(Date.now() + 1000);
    await s.click('convertSub');
    assert.deepEqual(await s.toast(), { text: '请先选择字幕文件', shown: true, kind: 'warn' });
    await s.page.clock.runFor(1500);
    await s.click('showVideoInfo');
    assert.deepEqual(await s.toast(), { text: '请先选择目录', shown: true, kind: 'warn' });
    await s.page.clock.runFor(2700);
    assert.equal((await s.toast()).shown, true, 'still shown at 2.7 s');
    await s.page.clock.runFor(200);
    assert.equal((await s.toast()).shown, false, 'hidden after 2.8 s');
    assert.equal(await s.page.$eval('#toast', (t) => getComputedStyle(t).pointerEvents), 'none');
  });
});
