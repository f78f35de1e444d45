'use strict';
// The page on a phone (390×844, touch), served by a host without dialogs: every tab
// reachable, nothing scrolls sideways, touch targets of at least 40 px, and a batch
// started, watched and stopped by touch.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, startPageHost, media } = require('../lib/env');

const CUES = [['00:00:00,200', '00:00:01,000', '第一句'], ['00:00:01,100', '00:00:01,900', '第二句']];
const TABS = ['mux', 'tools', 'subtitle', 'history'];

// What is wider than the screen, and the controls smaller than a fingertip, in view now.
function layoutFaults(s) {
  return s.page.evaluate(() => {
    const vw = document.documentElement.clientWidth;
    const wide = [];
    const small = [];
    const name = (n) => n.tagName.toLowerCase() + (n.id ? '#' + n.id : '') + ' "' + (n.textContent || n.value || '').trim().slice(0, 12) + '"';
    for (const n of document.querySelectorAll('body *')) {
      const r = n.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(n).visibility === 'hidden') continue;
      // Inside a box that scrolls or clips on its own, the box itself is what is measured.
      if (r.right > vw + 0.5 && !n.parentElement.closest('.plan-list, .log-area, .picker-crumbs, .picker-list, .sub-table-body')) {
        wide.push(name(n) + ' ' + Math.round(r.right));
      }
      const target = n.matches('button, select, a, [role=tab], [role=link], label.choice, .picker-item,' +
        'input:not([type=checkbox]):not([type=radio]):not([type=hidden])');
      if (target && (r.height < 40 || r.width < 40)) small.push(name(n) + ' ' + Math.round(r.width) + '×' + Math.round(r.height));
    }
    const scroller = document.scrollingElement;
    return { docWidth: scroller.scrollWidth, vw, wide, small };
  });
}

// Every position of a tab's own scroll, so rules are checked on all its controls.
async function eachScreen(s, tab, check) {
  const height = await s.page.$eval('#tab-' + tab, (t) => t.scrollHeight);
  for (let y = 0; ; y += 600) {
    await s.page.$eval('#tab-' + tab, (t, top) => { t.scrollTop = top; }, y);
    await check(y);
    if (y + 844 >= height) break;
  }
}

describe('phone', () => {
  let s;
  let host;
  let root;
  before(async () => {
    root = media.scratchDir('phone-root');
    host = await startPageHost([root]);
    s = await openSession({ host, phone: true });
  });
  after(async () => { await s.close(); });

  test('every tab is reachable by touch; nothing scrolls sideways; touch targets are 40 px or more', async () => {
    // Long texts where they would push the page wider.
    await s.page.evaluate(() => {
      document.getElementById('inputDir').value = '/srv/media/电视剧/一部名字非常非常长的剧集/第一季/'.repeat(3);
    });
    await host.emit('log', { time: '12:00:00', level: 'info', msg: '很长的一行日志'.repeat(40) });
    await host.emit('history', { time: '2026-12-15 12:00', file: '一个相当长的视频文件名称'.repeat(5) + '.mkv',
      mode: '软封/MKV', elapsed: '1秒', ok: true });
    media.writeSrt(path.join(root, 'sample.srt'), Array.from({ length: 12 }, (_, i) => [
      `00:00:${String(i * 2).padStart(2, '0')},000`, `00:00:${String(i * 2 + 1).padStart(2, '0')},000`,
      i % 4 === 0 ? '很长的一行字幕文本'.repeat(6) : `第 ${i + 1} 句`]));
    for (const tab of TABS) {
      await s.page.tap(`[data-action=switchTab][data-arg=${tab}]`);
      assert.equal(await s.visible('#tab-' + tab), true, tab);
      if (tab === 'subtitle') {
        // The editor with rows in it, opened by touch.
        await s.page.tap('[data-action=selectSubEditFile]');
        await s.page.tap('#pickerList .picker-item:has(.picker-name:text-is("sample.srt"))');
        await s.callDone('LoadSubtitle', () => s.page.tap('#pickerOk'));
        await s.page.waitForSelector('#subTableBody .sub-row');
      }
      await eachScreen(s, tab, async (y) => {
        const f = await layoutFaults(s);
        assert.ok(f.docWidth <= f.vw, `${tab}@${y}: the page is ${f.docWidth} px wide`);
        assert.deepEqual(f.wide, [], `${tab}@${y}: wider than the screen`);
        assert.deepEqual(f.small, [], `${tab}@${y}: touch targets under 40 px`);
      });
      await s.page.$eval('#tab-' + tab, (t) => { t.scrollTop = 0; });
      await s.shot('phone-' + tab);
    }
    // The picker too fills the phone's screen with large rows.
    await s.page.tap('[data-action=switchTab][data-arg=mux]');
    await s.page.tap('[data-action=selectInput]');
    await s.page.waitForSelector('#pickerList .picker-item');
    const f = await layoutFaults(s);
    assert.deepEqual([f.wide, f.small], [[], []], 'picker');
    await s.shot('phone-picker');
    await s.page.tap('#pickerCancel');
    await s.page.waitForSelector('#pickerDialog', { state: 'detached' });
  });

  test('a batch is started, watched and stopped by touch', async () => {
    const input = path.join(root, 'in');
    fs.mkdirSync(input);
    for (const n of ['long1', 'long2']) {
      media.clipCopy(path.join(input, n + '.mp4'), 20);
      media.writeSrt(path.join(input, n + '.srt'), CUES);
    }
    fs.mkdirSync(path.join(root, 'out'));
    await s.page.evaluate(() => localStorage.removeItem('corvane-picker-folders'));
    for (const [action, folder] of [['selectInput', 'in'], ['selectOutput', 'out']]) {
      // The one root opens at once; the output's picker opens where the input is.
      await s.page.tap(`[data-action=${action}]`);
      await s.page.waitForSelector(`.picker-crumb[aria-current=location]:text-is("${action === 'selectInput' ? root : 'in'}")`);
      if (action === 'selectOutput') await s.page.tap(`.picker-crumb[data-path="${root}"]`);
      await s.page.tap(`#pickerList .picker-item:has(.picker-name:text-is("${folder}"))`);
      await s.page.waitForSelector(`.picker-crumb[aria-current=location]:text-is("${folder}")`);
      await s.page.tap('#pickerOk');
      await s.page.waitForSelector('#pickerDialog', { state: 'detached' });
    }
    assert.deepEqual([await s.value('inputDir'), await s.value('outputDir')], [input, path.join(root, 'out')]);
    await s.page.tap('[data-action=applyPreset][data-arg="1080p"]');
    await s.page.selectOption('#sourceAction', 'keep');
    await s.page.selectOption('#jobsSelect', '1');
    const answer = s.callDone('ProcessFiles', () => s.page.tap('#startBtn'));
    await s.page.waitForFunction(() => startBtn.disabled);
    await s.page.waitForFunction(() => {
      const p = parseInt(progressPct.textContent, 10);
      return p > 1 && p < 100;
    }, null, { timeout: 120000 });
    // Watching: the bar and the stop button are on the screen, within its width.
    await s.page.$eval('#stopBtn', (b) => b.scrollIntoView({ block: 'center' }));
    const seen = await s.page.evaluate(() => ['progressWrap', 'stopBtn'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
    }));
    assert.deepEqual(seen, [true, true]);
    await s.shot('phone-running');
    await s.page.tap('#stopBtn');
    await s.page.waitForSelector('#modalDialog');
    await s.page.tap('#modalDialog [data-choice="now"]');
    assert.equal(await answer, false);
    await s.page.waitForFunction(() => !startBtn.disabled);
    assert.equal(await s.text('#progressPct'), '已停止');
    assert.deepEqual(fs.readdirSync(input).sort(), ['long1.mp4', 'long1.srt', 'long2.mp4', 'long2.srt']);
  });
});
