'use strict';
// corvane-server in Debian's Chromium: sign in, run a two-pair batch, close the tab and
// find it still running in a new one, stop it there; a second browser sees the same
// progress; sign out, and the old cookie is refused.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');
const media = require('../page/lib/media');

const build = process.env.CORVANE_BUILD_DIR;
const server = path.join(build, 'hosts', 'server', 'corvane-server');
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-server-browser-'));
const env = { ...process.env, XDG_CONFIG_HOME: path.join(root, 'config'), XDG_STATE_HOME: path.join(root, 'state') };
delete env.STATE_DIRECTORY;
const config = path.join(root, 'server.ini');
const PASSWORD = 'a long enough password';
let child;
let origin;
let browser;

function startServer() {
  return new Promise((resolve, reject) => {
    child = spawn(server, ['--config', config, '--listen', '127.0.0.1:0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('corvane-server did not start')), 60000);
    child.once('exit', (code) => reject(new Error('corvane-server ended with ' + code)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(new URL(line.trim().split(' ').pop()).origin);
    });
  });
}

before(async () => {
  fs.writeFileSync(config, `[server]\nroots = ${root};${media.scratchRoot}\n`);
  execFileSync(server, ['--config', config, 'user', 'add', 'ann', '--admin', '--password-stdin'], { env, input: PASSWORD + '\n' });
  origin = await startServer();
  browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
}, { timeout: 120000 });

after(async () => {
  if (browser) await browser.close();
  if (child) child.kill('SIGTERM');
  media.cleanup();
  fs.rmSync(root, { recursive: true, force: true });
});

async function newContext() {
  const context = await browser.newContext({ viewport: { width: 800, height: 720 }, locale: 'zh-CN' });
  context.errors = [];
  context.on('page', (page) => page.on('pageerror', (err) => context.errors.push(err.message)));
  return context;
}

const ready = (page) => page.waitForFunction(() => window.__corvaneTest !== undefined && window.__corvaneTest.ready === true);

// Signs in through the sign-in page the server sends an unsigned browser to.
async function signIn(context, remember = false) {
  const page = await context.newPage();
  await page.goto(origin + '/');
  await page.waitForURL(/signin\.html/);
  await page.fill('#signinName', 'ann');
  await page.fill('#signinPassword', 'wrong password!');
  await page.click('#signinSubmit');
  await page.waitForFunction(() => document.getElementById('signinError').textContent === '用户名或密码错误');
  await page.fill('#signinPassword', PASSWORD);
  if (remember) await page.check('#signinRemember');
  await page.click('#signinSubmit');
  await page.waitForURL(origin + '/');
  await ready(page);
  return page;
}

function pairFolder(name, count, seconds) {
  const dir = media.scratchDir(name);
  for (let i = 1; i <= count; i++) {
    media.clipCopy(path.join(dir, `ep0${i}.mp4`), seconds);
    media.writeSrt(path.join(dir, `ep0${i}.srt`), [['00:00:00,500', '00:00:01,500', '你好']]);
  }
  return dir;
}

test('a batch outlives its tab, shows in every browser, stops from another tab; sign-out refuses the old cookie', { timeout: 600000 }, async () => {
  const input = pairFolder('server-in', 2, 40);
  const output = media.scratchDir('server-out');
  const first = await newContext();
  // The folders as the page remembers them (the in-page picker is another test's).
  await first.addInitScript(([i, o]) => {
    if (location.protocol !== 'http:') return; // a blank page has no storage
    if (!localStorage.getItem('corvane-dirs')) localStorage.setItem('corvane-dirs', JSON.stringify({ inputDir: i, outputDir: o }));
    localStorage.setItem('corvane-source-action', 'keep');
  }, [input, output]);
  let page = await signIn(first);
  assert.equal(await page.textContent('.app-user'), 'ann');
  await page.click('[data-action="applyPreset"][data-arg="1080p"]');
  await page.click('[data-action="startProcess"]');
  await page.waitForFunction(() => startBtn.disabled && startBtn.textContent === '处理中...');
  await page.waitForFunction(() => document.querySelectorAll('#pairRows .pair-row').length > 0 ||
    parseInt(progressPct.textContent, 10) > 0, null, { timeout: 120000 });

  // The tab goes; the batch goes on.
  await page.close();
  page = await first.newPage();
  await page.goto(origin + '/');
  await ready(page);
  await page.waitForFunction(() => startBtn.disabled && !stopBtn.classList.contains('hidden'));
  const logShown = await page.$$eval('#logArea .log-msg', (l) => l.length);
  assert.ok(logShown > 0, 'the new tab shows the log so far');

  // A second browser signed in on its own sees the same batch move.
  const second = await newContext();
  const other = await signIn(second, true);
  await other.waitForFunction(() => startBtn.disabled && !stopBtn.classList.contains('hidden'));
  const pct = () => other.evaluate(() => parseInt(progressPct.textContent, 10) || 0);
  const seen = await pct();
  await other.waitForFunction((p) => (parseInt(progressPct.textContent, 10) || 0) > p, seen, { timeout: 120000 });

  // Stopped from the new tab; every page sees it end.
  await page.click('#stopBtn');
  await page.waitForSelector('#modalDialog');
  await page.click('#modalDialog [data-choice="now"]');
  await page.waitForFunction(() => !startBtn.disabled, null, { timeout: 120000 });
  assert.equal(await page.textContent('#progressPct'), '已停止');
  await other.waitForFunction(() => !startBtn.disabled, null, { timeout: 120000 });
  assert.ok(fs.readdirSync(input).length === 4, 'the sources stay');

  // Sign out: the page goes to sign-in and the old cookie no longer opens anything.
  const [cookie] = (await first.cookies()).filter((c) => c.name === 'corvane_session');
  assert.ok(cookie && cookie.httpOnly && cookie.sameSite === 'Strict');
  await page.click('#signOutBtn');
  await page.waitForURL(/signin\.html/);
  const res = await fetch(origin + '/api/call/ScanDirectory', {
    method: 'POST', headers: { Cookie: 'corvane_session=' + cookie.value, 'Content-Type': 'application/json' }, body: '["/"]',
  });
  assert.equal(res.status, 401);
  const events = await fetch(origin + '/api/events', { headers: { Cookie: 'corvane_session=' + cookie.value } });
  assert.equal(events.status, 401);
  // The other browser's session is its own.
  const [kept] = (await second.cookies()).filter((c) => c.name === 'corvane_session');
  assert.ok(kept.expires > Date.now() / 1000 + 29 * 24 * 3600, '保持登录 keeps the cookie for 30 days');
  assert.deepEqual(first.errors, []);
  assert.deepEqual(second.errors, []);
  await first.close();
  await second.close();
});

test('an expired session returns to sign-in and then to where the page was', { timeout: 120000 }, async () => {
  const context = await newContext();
  const page = await signIn(context);
  await page.goto(origin + '/index.html#history');
  await ready(page);
  await context.clearCookies();
  // The next call finds no session: sign-in, then back.
  await page.evaluate(() => window.corvane.call('ScanDirectory', '/').catch(() => {}));
  await page.waitForURL(/signin\.html\?next=index\.html%23history/);
  await page.fill('#signinName', 'ann');
  await page.fill('#signinPassword', PASSWORD);
  await page.click('#signinSubmit');
  await page.waitForURL(origin + '/index.html#history');
  await ready(page);
  assert.deepEqual(context.errors, []);
  await context.close();
});
