'use strict';
// Keyboard and screen readers: tab roles and arrow keys, a name for every control,
// live regions, a focus ring apart from the active preset, keyboard paths.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, env, artifacts } = require('../lib/env');

const TABS = ['mux', 'tools', 'subtitle', 'history'];
const CONTROL_ROLES = 'button|textbox|combobox|checkbox|radio|spinbutton|link|tab|listbox';

describe('accessibility', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const tabState = () => s.page.evaluate(() => ({
    selected: Array.from(document.querySelectorAll('[role=tab]')).map((t) => [t.getAttribute('aria-selected'), t.tabIndex]),
    shown: ['mux', 'tools', 'subtitle', 'history'].filter((n) => !document.getElementById('tab-' + n).classList.contains('hidden')),
    focus: document.activeElement.id,
  }));

  test('tabs carry the tab roles and the arrow keys move between them', async () => {
    const roles = await s.page.evaluate(() => ({
      list: document.querySelector('.tab-nav').getAttribute('role'),
      tabs: Array.from(document.querySelectorAll('.tab-nav .tab-btn')).map((t) => {
        const panel = document.getElementById(t.getAttribute('aria-controls'));
        return [t.getAttribute('role'), t.id, panel.id, panel.getAttribute('role'), panel.getAttribute('aria-labelledby')];
      }),
    }));
    assert.equal(roles.list, 'tablist');
    assert.deepEqual(roles.tabs, TABS.map((n) => ['tab', 'tabBtn-' + n, 'tab-' + n, 'tabpanel', 'tabBtn-' + n]));
    const expectTab = async (name) => {
      const i = TABS.indexOf(name);
      assert.deepEqual(await tabState(), {
        selected: TABS.map((_, k) => [String(k === i), k === i ? 0 : -1]), shown: [name], focus: 'tabBtn-' + name,
      });
    };
    await s.page.focus('#tabBtn-mux');
    await expectTab('mux');
    const keys = [['ArrowRight', 'tools'], ['ArrowRight', 'subtitle'], ['ArrowRight', 'history'], ['ArrowRight', 'mux'],
      ['ArrowLeft', 'history'], ['Home', 'mux'], ['End', 'history'], ['ArrowLeft', 'subtitle'], ['Home', 'mux']];
    for (const [key, tab] of keys) {
      await s.page.keyboard.press(key);
      await expectTab(tab);
    }
    // Tab leaves the bar from the selected tab into its panel.
    await s.page.keyboard.press('Tab');
    assert.notEqual(await s.page.evaluate(() => document.activeElement.getAttribute('role')), 'tab');
  });

  test('every control has a name; the snapshot of each tab shows none without', async () => {
    const unnamed = new RegExp(`^\\s*- (${CONTROL_ROLES})(?: \\[[^\\]]*\\])*(?::.*)?$`);
    const snapshots = [];
    // Open every region that can be hidden, so the snapshot reaches all controls.
    await s.page.check('input[name=mode][value=hard]');
    await s.click('toggleAdvanced');
    await s.page.check('input[name=format][value=mkv]');
    for (const tab of TABS) {
      await s.tab(tab);
      if (tab === 'subtitle') await s.page.evaluate(() => subFindBar.classList.remove('hidden'));
      const snap = await s.page.locator('#tab-' + tab).ariaSnapshot();
      snapshots.push(`# ${tab}\n${snap}`);
      const bad = snap.split('\n').filter((line) => unnamed.test(line));
      assert.deepEqual(bad, [], `${tab}: controls without a name`);
    }
    const frame = await s.page.locator('body').ariaSnapshot();
    snapshots.push('# page\n' + frame);
    fs.writeFileSync(path.join(artifacts, 'accessibility-snapshot.txt'), snapshots.join('\n\n'));
    for (const line of ['- tablist "功能"', '- tab "封装"', '- link "https://halvora.example"', '- button "切换主题"']) {
      assert.ok(frame.includes(line), `${line} in\n${frame}`);
    }
    await s.page.evaluate(() => subFindBar.classList.add('hidden'));
    await s.tab('mux');
    const mux = await s.page.locator('#tab-mux').ariaSnapshot();
    assert.match(mux, /- button "高级参数（可选） 10-bit · HDR · 音频码率 · 自定义参数" \[expanded\]/);
    assert.match(mux, /- radiogroup "封装模式"/);
    assert.match(mux, /- log "日志"/);
    assert.match(mux, /- button "软封推荐"\n/);
    // Every control the user can reach takes the focus.
    const notFocusable = await s.page.evaluate(() => Array.from(document.querySelectorAll(
      'button, input, select, textarea, a, [data-action]')).filter((n) => !n.disabled && n.tabIndex < 0 &&
      n.getAttribute('role') !== 'tab').map((n) => n.id || n.outerHTML.slice(0, 60)));
    assert.deepEqual(notFocusable, []);
    await s.page.check('input[name=mode][value=soft]');
    await s.page.check('input[name=format][value=mp4]');
    await s.click('toggleAdvanced');
  });

  test('the advanced header is a button: Enter and Space open and close it, Tab goes on into it', async () => {
    await s.tab('mux');
    const state = () => s.page.evaluate(() => [advHeader.tagName, advHeader.getAttribute('aria-expanded'),
      !advPanel.classList.contains('hidden')]);
    assert.deepEqual(await state(), ['BUTTON', 'false', false]);
    await s.page.focus('#advHeader');
    await s.page.keyboard.press('Enter');
    assert.deepEqual(await state(), ['BUTTON', 'true', true]);
    await s.page.keyboard.press('Tab');
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'audioBitrate');
    await s.page.focus('#advHeader');
    await s.page.keyboard.press('Space');
    assert.deepEqual(await state(), ['BUTTON', 'false', false]);
  });

  test('log, toasts and progress are live regions', async () => {
    const live = await s.page.evaluate(() => Object.fromEntries(['logArea', 'toast', 'progressCount', 'progressPct',
      'planSummary'].map((id) => {
      const n = document.getElementById(id);
      return [id, [n.getAttribute('role'), n.getAttribute('aria-live')]];
    })));
    assert.deepEqual(live, {
      logArea: ['log', 'polite'], toast: ['status', 'polite'], progressCount: ['status', 'polite'],
      progressPct: [null, 'polite'], planSummary: ['status', 'polite'],
    });
    assert.deepEqual(await s.page.evaluate(() => ['role', 'aria-valuemin', 'aria-valuemax', 'aria-label']
      .map((a) => progressTrack.getAttribute(a))), ['progressbar', '0', '100', '当前文件进度']);
    await env.host.emit('progress', { pct: 40, elapsed: 2 });
    await s.page.waitForFunction(() => progressTrack.getAttribute('aria-valuenow') === '40');
    await env.host.emit('progress', { pct: 0, elapsed: 0 });
  });

  test('the keyboard focus ring is not the active-preset mark', async () => {
    await s.tab('mux');
    await s.click('applyPreset', '4k');
    await s.page.mouse.move(0, 0);
    await s.page.focus('#startBtn');
    await s.page.focus('.preset-btn[data-preset="4k"]');
    await s.page.keyboard.press('Tab'); // keyboard focus on the next preset
    const look = (sel) => s.page.$eval(sel, (b) => {
      const c = getComputedStyle(b);
      return { border: c.borderTopColor, color: c.color, outline: c.outlineStyle, outlineColor: c.outlineColor,
        weight: c.fontWeight, focused: b === document.activeElement, pressed: b.getAttribute('aria-pressed') };
    });
    const focused = await look('.preset-btn[data-preset="1080p"]');
    const active = await look('.preset-btn[data-preset="4k"]');
    assert.equal(focused.focused, true);
    assert.equal(active.pressed, 'true');
    assert.equal(focused.pressed, 'false');
    assert.equal(active.outline, 'none');
    assert.notEqual(focused.outline, 'none');
    assert.notEqual(focused.border, active.border, 'focus does not borrow the active border');
    assert.notEqual(focused.outlineColor, active.border);
    await s.shot('focus-ring-on-preset');
  });

  test('the footer link takes the focus and opens with Enter', async () => {
    await s.page.focus('#footerLink');
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'footerLink');
    const before = (await env.host.opened()).length;
    await s.page.keyboard.press('Enter');
    let opened = [];
    for (let i = 0; i < 50 && opened.length <= before; i++) {
      opened = await env.host.opened();
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(opened.at(-1), 'https://halvora.example');
  });

  test('the page dialog keeps the focus, and Esc answers no', async () => {
    await s.tab('history');
    await env.host.emit('history', { time: '2024-01-01 00:00:00', file: 'a.mkv', mode: '软封/MKV', elapsed: '1s', ok: true });
    await s.page.waitForFunction(() => historyCount.textContent === '共 1 条记录');
    await s.page.focus('[data-action=clearHistory]');
    await s.page.keyboard.press('Enter');
    await s.page.waitForSelector('#modalDialog');
    const dialog = await s.page.evaluate(() => [modalDialog.getAttribute('role'), modalDialog.getAttribute('aria-modal'),
      document.activeElement.textContent]);
    assert.deepEqual(dialog, ['dialog', 'true', '清空']);
    const ring = [];
    for (let i = 0; i < 3; i++) {
      await s.page.keyboard.press('Tab');
      ring.push(await s.page.evaluate(() => [Boolean(document.activeElement.closest('#modalDialog')), document.activeElement.textContent]));
    }
    assert.deepEqual(ring, [[true, '取消'], [true, '清空'], [true, '取消']]);
    await s.page.keyboard.press('Escape');
    await s.page.waitForSelector('#modalDialog', { state: 'detached' });
    assert.equal(await s.text('#historyCount'), '共 1 条记录');
    assert.equal(await s.page.evaluate(() => document.activeElement.dataset.action), 'clearHistory', 'focus comes back');
  });
});
