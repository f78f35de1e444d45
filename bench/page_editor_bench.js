'use strict';
// Times the subtitle editor tab on large files: the real page in Debian's Chromium
// against corvane-webhost and the real backend. Run through bench/page_editor_bench.sh.
//
//   node bench/page_editor_bench.js --host PATH [--cues 20000,100000] [--page DIR] [--timeout S]
//
// --page serves the page's assets from DIR/assets instead of the ones compiled into the host
// (to time another version of the page against the same backend). Each figure is
// taken inside the page, from the click (or key press) to the first frame after the
// work, so it includes the backend call but not the test driver's round trips.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.dirname(__dirname);
const { chromium } = require(path.join(root, 'tests', 'page', 'node_modules', 'playwright-core'));
const { Host } = require(path.join(root, 'tests', 'page', 'lib', 'host'));

const CACHE = path.join(os.homedir(), '.cache', 'corvane-bench');
const ZH = '的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题';
const EN = ('the quick brown fox jumps over a lazy dog while we watch subtitles roll by and '
  + 'nobody knows what happens next in this story of time light and sound').split(' ');

function args() {
  const out = { cues: [20000, 100000], timeout: 120, page: '', host: '' };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i];
    const value = argv[++i];
    if (key === '--cues') out.cues = value.split(',').map(Number);
    else if (key === '--timeout') out.timeout = Number(value);
    else if (key === '--page') out.page = path.resolve(value);
    else if (key === '--host') out.host = path.resolve(value);
    else throw new Error('unknown option ' + key);
  }
  if (!out.host) throw new Error('--host PATH is needed');
  return out;
}

// A fixed pseudo-random sequence, so every run times the same file.
function rng(start) {
  let s = start >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

function stamp(ms) {
  const p = (n, w) => String(n).padStart(w, '0');
  return `${p(Math.floor(ms / 3600000), 2)}:${p(Math.floor(ms / 60000) % 60, 2)}:${p(Math.floor(ms / 1000) % 60, 2)},${p(ms % 1000, 3)}`;
}

// N cues, a third of them two lines, some long enough to wrap; "needle" in a handful
// spread over the file (the last cue among them), "fox" in many.
function generate(n) {
  fs.mkdirSync(CACHE, { recursive: true });
  const file = path.join(CACHE, `page-editor-${n}.srt`);
  if (fs.existsSync(file)) return file;
  const next = rng(n);
  const needles = new Set([Math.floor(n * 0.1), Math.floor(n * 0.5), Math.floor(n * 0.9), n - 1]);
  const parts = [];
  let t = 1000;
  for (let i = 0; i < n; i++) {
    const start = t;
    const end = start + 800 + next(3200);
    t = end + next(600);
    let zh = '';
    for (let k = 6 + next(next(10) === 0 ? 60 : 18); k > 0; k--) zh += ZH[next(ZH.length)];
    const words = [];
    for (let k = 3 + next(8); k > 0; k--) words.push(EN[next(EN.length)]);
    if (needles.has(i)) words.push('needle');
    const text = next(3) === 0 ? zh + '\n' + words.join(' ') : zh + ' ' + words.join(' ');
    parts.push(`${i + 1}\n${stamp(start)} --> ${stamp(end)}\n${text}\n`);
  }
  fs.writeFileSync(file + '.part', parts.join('\n'));
  fs.renameSync(file + '.part', file);
  return file;
}

// Runs in the page: remembers when a click or key press reached the document, when
// the answer of a SaveSubtitle call arrived, and when LoadSubtitle's answer arrived and
// was parsed (the part of a load that is the backend's and the transfer's).
function installProbe() {
  window.__bench = { start: 0, saved: 0 };
  const mark = () => { window.__bench.start = performance.now(); };
  document.addEventListener('click', mark, true);
  document.addEventListener('keydown', mark, true);
  const plain = window.fetch;
  window.fetch = (url, init) => {
    const answer = plain(url, init);
    const body = init && typeof init.body === 'string' ? init.body : '';
    if (body.includes('"name":"SaveSubtitle"')) {
      window.__bench.sent = performance.now();
      return answer.then((res) => { window.__bench.saved = performance.now(); return res; });
    }
    if (body.includes('"name":"LoadSubtitle"')) {
      return answer.then((res) => {
        window.__bench.answered = performance.now();
        const parse = res.json.bind(res);
        res.json = () => parse().then((v) => { window.__bench.parsed = performance.now(); return v; });
        return res;
      });
    }
    return answer;
  };
}

// Milliseconds from the action's click or key press to the first frame drawn after
// `until` holds, all taken inside the page (no round trips of the driver included).
async function timed(page, action, until, timeoutMs) {
  await page.evaluate(() => { window.__bench.start = 0; window.__bench.saved = 0; });
  const waiting = page.evaluate(([cond, limit]) => new Promise((resolve, reject) => {
    const holds = () => {
      const body = document.getElementById('subTableBody');
      if (cond.stats) {
        return document.getElementById('subStats').textContent.startsWith('共 ' + cond.stats + ' 条字幕')
          && body.querySelector('.sub-row') !== null;
      }
      if (cond.hit) return body.querySelector('.find-hit') !== null;
      if (cond.toast) return document.getElementById('toast').textContent.startsWith(cond.toast);
      if (cond.saved) return window.__bench.saved > 0;
      if (cond.value) {
        const box = document.querySelector(cond.value[0]);
        return box !== null && box.value.endsWith(cond.value[1]);
      }
      return false;
    };
    const began = performance.now();
    const poll = () => {
      if (window.__bench.start > 0 && holds()) {
        setTimeout(() => resolve(performance.now() - window.__bench.start));
      } else if (performance.now() - began > limit) {
        reject(new Error('no result within ' + limit / 1000 + ' s'));
      } else {
        requestAnimationFrame(poll);
      }
    };
    requestAnimationFrame(poll);
  }), [until, timeoutMs]);
  waiting.catch(() => {});
  // A page that never yields cannot time itself out.
  let timer;
  const stuck = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('page busy for over ' + timeoutMs / 1000 + ' s')), timeoutMs + 5000);
  });
  try {
    await Promise.race([action(), stuck]);
    return await Promise.race([waiting, stuck]);
  } finally {
    clearTimeout(timer);
  }
}

function ms(v) {
  return v.toFixed(1).padStart(9) + ' ms';
}

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function routePage(page, dir) {
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    // The host adds its runtime to index.html: only the assets are swapped.
    const file = path.join(dir, url.pathname.slice(1));
    if (!url.pathname.startsWith('/assets/') || !file.startsWith(dir) || !fs.existsSync(file)) return route.fallback();
    const type = file.endsWith('.js') ? 'text/javascript' : 'text/css';
    return route.fulfill({ status: 200, contentType: type + '; charset=utf-8', body: fs.readFileSync(file) });
  });
}

async function benchOne(browser, host, opts, n) {
  // The save writes the loaded file: a copy, so every run starts from the same cues.
  const file = path.join(CACHE, `page-editor-${n}.work.srt`);
  fs.copyFileSync(generate(n), file);
  const context = await browser.newContext({ viewport: { width: 800, height: 720 }, locale: 'zh-CN' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (opts.page) await routePage(page, opts.page);
  await page.goto(host.pageURL);
  await page.waitForFunction(() => window.__corvaneTest && window.__corvaneTest.ready === true);
  await page.evaluate(installProbe);
  await page.click('[data-action="switchTab"][data-arg="subtitle"]');
  const limit = opts.timeout * 1000;
  const line = (name, value) => console.log(`  ${name.padEnd(28)}${value}`);
  console.log(`${n} cues (${(fs.statSync(file).size / 2 ** 20).toFixed(1)} MiB): ${file}`);
  try {
    await host.queueDialogs([file]);
    const load = await timed(page, () => page.click('[data-action="selectSubEditFile"]'), { stats: n }, limit);
    const part = await page.evaluate(() => [window.__bench.answered, window.__bench.parsed].map((t) => t - window.__bench.start));
    line('load until usable', ms(load) + `   (answer at ${part[0].toFixed(0)} ms, parsed at ${part[1].toFixed(0)} ms)`);

    await page.click('[data-action="openFindBar"]');
    await page.fill('#subFindInput', 'needle');
    const finds = [];
    for (let i = 0; i < 4; i++) {
      await page.evaluate(() => document.querySelectorAll('.find-hit').forEach((x) => x.classList.remove('find-hit')));
      finds.push(await timed(page, () => page.click('[data-action="findNextSub"]'), { hit: true }, limit));
    }
    line('find-next (median, max)', ms(median(finds)) + ms(Math.max(...finds)));

    await page.fill('#subFindInput', 'fox');
    await page.fill('#subReplaceInput', 'cat');
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    const replace = await timed(page, () => page.click('[data-action="replaceAllSub"]'), { toast: '已替换' }, limit);
    line('replace-all', ms(replace) + '   (' + await page.textContent('#toast') + ')');
    await page.click('[data-action="closeFindBar"]');

    const save = await timed(page, () => page.click('[data-action="saveSubtitle"]'), { saved: true }, limit);
    const sent = await page.evaluate(() => window.__bench.sent - window.__bench.start);
    line('save (click to answer)', ms(save) + `   (request sent at ${sent.toFixed(0)} ms)`);

    await page.evaluate(() => {
      const body = document.getElementById('subTableBody');
      body.scrollTop = body.scrollHeight;
    });
    const last = `#subTableBody .sub-row[data-pos="${n - 1}"] .sub-text`;
    await page.waitForSelector(last, { timeout: limit });
    await page.click(last);
    await page.keyboard.press('Control+End');
    const keys = [];
    let typed = '';
    for (const ch of 'abcdefghij') {
      typed += ch;
      keys.push(await timed(page, () => page.keyboard.press(ch), { value: [last, typed] }, limit));
    }
    line('typing in the last cue', ms(median(keys)) + ms(Math.max(...keys)) + '   (median, max)');
  } catch (e) {
    line('stopped', e.message.split('\n')[0]);
  }
  if (errors.length) line('page errors', errors.join(' | '));
  await context.close();
}

async function main() {
  const opts = args();
  const host = await Host.start(opts.host);
  const browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  // Figures from a machine shared with other work are slower; say how busy it was.
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs`);
  try {
    for (const n of opts.cues) await benchOne(browser, host, opts, n);
  } finally {
    await browser.close();
    await host.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
