'use strict';
// Screenshots of every tab in both themes (tests/page/artifacts/) and the layout rules:
// the page never scrolls as a whole, only the tab columns, the log, the history list
// and the editor's table body do.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { openSession, env, media } = require('../lib/env');

describe('look', () => {
  let s;
  const dir = media.scratchDir('look');
  const video = media.clipCopy(path.join(dir, 'sample.mp4'));
  const srt = media.writeSrt(path.join(dir, 'sample.srt'), Array.from({ length: 30 }, (_, i) => [
    `00:00:${String(i * 2).padStart(2, '0')},000`, i === 3 ? '00:00:08,500' : i === 5 ? '00:00:10,100' : `00:00:${String(i * 2 + 1).padStart(2, '0')},000`,
    i % 7 === 0 ? '很长的一行字幕文本很长的一行字幕文本很长的一行字幕文本很长的一行字幕文本很长的一行字幕文本\n第二行' : `第 ${i + 1} 句 <i>字幕</i>`]));

  before(async () => {
    s = await openSession();
    await env.host.queueDialogs([dir, media.scratchDir('look-out')]);
    await s.callDone('ScanDirectory', () => s.click('selectInput'));
    await s.callDone('SelectDirectory', () => s.click('selectOutput'));
    await s.click('toggleAdvanced');
    for (let i = 0; i < 8; i++) {
      await env.host.emit('log', { time: '12:00:0' + i, level: ['info', 'ok', 'warn', 'error'][i % 4],
        msg: '日志 ' + i + ' ' + '一条很长的日志消息会在任意字符处换行'.repeat(i === 7 ? 6 : 1) });
    }
    await env.host.emit('progress', { pct: 42, elapsed: 21 });
    for (let i = 0; i < 30; i++) {
      await env.host.emit('history', { time: '2026-12-15 12:' + String(i).padStart(2, '0'),
        file: `第${i}集 一个相当长的视频文件名称用来测试省略号的显示效果.mkv`, mode: i % 2 ? '硬压/MP4' : '软封/MKV', elapsed: `${i}秒`, ok: i % 5 !== 0 });
    }
    await s.waitLog('日志 7');
    await s.page.waitForFunction(() => progressPct.textContent === '42%');
    await s.page.waitForFunction(() => document.querySelectorAll('#historyList .history-item').length === 30);
    await s.tab('tools');
    await env.host.queueDialogs([dir, srt, srt]);
    await s.callDone('SelectDirectory', () => s.click('selectInfoDir'));
    await s.callDone('ScanDirectory', () => s.click('showVideoInfo'));
    await s.callDone('SelectSubtitleFile', () => s.click('selectQualitySubFile'));
    await s.callDone('CheckSubtitleQuality', () => s.click('checkSubQuality'));
    await s.callDone('ReadSubtitlePreview', () => s.click('selectShiftFile'));
    await s.click('checkFFmpegEnv');
    await s.page.waitForFunction(() => document.querySelectorAll('#encoderList .enc-tag').length === 8);
    await s.tab('subtitle');
    await env.host.queueDialogs([srt]);
    await s.callDone('LoadSubtitle', () => s.click('selectSubEditFile'));
    await s.click('openFindBar');
    await s.page.fill('#subFindInput', '字幕');
    await s.click('findNextSub');
    await s.click('findNextSub');
    await s.tab('mux');
  });
  after(async () => { await s.close(); });

  test('screenshots of every tab in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') await s.click('toggleTheme');
      for (const tab of ['mux', 'tools', 'subtitle', 'history']) {
        await s.tab(tab);
        await s.page.evaluate((t) => { document.getElementById('tab-' + t).scrollTop = 0; }, tab);
        await s.shot(`${tab}-${theme}`);
        if (tab === 'mux' || tab === 'tools') {
          await s.page.evaluate((t) => { const e = document.getElementById('tab-' + t); e.scrollTop = e.scrollHeight; }, tab);
          await s.shot(`${tab}-${theme}-end`);
        }
      }
    }
    await s.click('toggleTheme');
    await s.tab('mux');
    await s.click('applyPreset', '1080p');
    await s.page.evaluate(() => { document.getElementById('tab-mux').scrollTop = 0; });
    await s.shot('mux-light-hard');
  });

  test('the page never scrolls; only the allowed regions do', async () => {
    for (const tab of ['mux', 'tools', 'subtitle', 'history']) {
      await s.tab(tab);
      await s.page.mouse.move(400, 15);
      await s.page.mouse.wheel(0, 2000);
      await s.page.evaluate(() => window.scrollTo(0, 1000));
      const m = await s.page.evaluate(() => ({
        y: window.scrollY,
        doc: document.documentElement.scrollHeight,
        inner: window.innerHeight,
        footer: document.querySelector('.app-footer').getBoundingClientRect().bottom,
        bodyOverflow: getComputedStyle(document.body).overflow,
      }));
      assert.equal(m.y, 0, tab);
      assert.ok(m.doc <= m.inner, `${tab}: document ${m.doc} > window ${m.inner}`);
      assert.equal(m.footer, 720, tab);
      assert.equal(m.bodyOverflow, 'hidden');
    }
    const overflow = await s.page.evaluate(() => Object.fromEntries(
      ['tab-mux', 'tab-tools', 'tab-subtitle', 'tab-history', 'logArea', 'historyList', 'subTableBody']
        .map((id) => [id, getComputedStyle(document.getElementById(id)).overflowY])));
    assert.deepEqual(overflow, { 'tab-mux': 'auto', 'tab-tools': 'auto', 'tab-subtitle': 'hidden', 'tab-history': 'hidden',
      logArea: 'auto', historyList: 'auto', subTableBody: 'auto' });
    await s.tab('mux');
    const log = await s.page.$eval('#logArea', (a) => ({ h: a.getBoundingClientRect().height, sw: a.scrollWidth, cw: a.clientWidth,
      sh: a.scrollHeight, atEnd: Math.abs(a.scrollTop + a.clientHeight - a.scrollHeight) <= 1 }));
    assert.equal(log.h, 106, 'five lines');
    assert.ok(log.sw <= log.cw, 'long log lines wrap');
    assert.ok(log.sh > 90 && log.atEnd, 'the log scrolls and follows its end');
    // The tab bar joins the active tab to the content below.
    const tabs = await s.page.evaluate(() => {
      const nav = document.querySelector('.tab-nav').getBoundingClientRect();
      const active = document.querySelector('.tab-btn.active').getBoundingClientRect();
      return { navBottom: nav.bottom, activeBottom: active.bottom };
    });
    assert.equal(tabs.activeBottom, tabs.navBottom);
  });
});
