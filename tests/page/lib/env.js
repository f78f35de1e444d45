'use strict';
// One browser host and one Chromium for the whole run; each group opens its own
// browser context, so local storage starts empty for it.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { Host } = require('./host');
const media = require('./media');

const artifacts = path.join(__dirname, '..', 'artifacts');
const env = { host: null, browser: null, pageHosts: [] };
const hostBinary = () => path.join(process.env.CORVANE_BUILD_DIR, 'hosts', 'webhost', 'corvane-webhost');

async function setup() {
  const build = process.env.CORVANE_BUILD_DIR;
  if (!build) throw new Error('CORVANE_BUILD_DIR is not set');
  fs.mkdirSync(artifacts, { recursive: true });
  env.host = await Host.start(hostBinary());
  env.browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
}

// A browser host that shows no dialogs, as a server does: the page uses its own picker.
// `roots` are the folders every call is confined to (none: no jail).
async function startPageHost(roots = []) {
  const host = await Host.start(hostBinary(), ['--page-dialogs', ...roots.flatMap((r) => ['--root', r])]);
  env.pageHosts.push(host);
  return host;
}

async function teardown() {
  if (env.browser) await env.browser.close();
  if (env.host) await env.host.stop();
  for (const h of env.pageHosts) await h.stop();
  media.cleanup();
}

class Session {
  constructor(context, page, host) {
    this.context = context;
    this.page = page;
    this.ownHost = host;
    this.calls = [];
    this.errors = [];
    page.on('request', (req) => {
      if (req.method() === 'POST' && req.url().endsWith('/__corvane/call')) this.calls.push(req.postDataJSON());
    });
    page.on('pageerror', (err) => this.errors.push(err.message));
  }

  get host() {
    return this.ownHost || env.host;
  }

  async load() {
    await this.page.goto(this.host.pageURL);
    await this.ready();
  }

  async reload() {
    await this.page.reload();
    await this.ready();
  }

  // The page sets its one test hook once its start-up has run.
  ready() {
    return this.page.waitForFunction(() => window.__corvaneTest !== undefined && window.__corvaneTest.ready === true);
  }

  // Serves chosen answers for one operation instead of the backend: `answer` is a
  // result value, or {fail: text} for a call that cannot be carried out.
  async answerCall(name, answer) {
    await this.page.route('**/__corvane/call', (route) => {
      const body = route.request().postDataJSON();
      if (!body || body.name !== name) return route.fallback();
      const reply = answer && answer.fail ? { ok: false, error: answer.fail } : { ok: true, result: answer };
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(reply) });
    });
  }

  callsOf(name) {
    return this.calls.filter((c) => c.name === name);
  }

  // Waits for the answer of the next call of `name` started by `action`.
  async callDone(name, action) {
    const done = this.page.waitForResponse((res) => {
      const req = res.request();
      if (!req.url().endsWith('/__corvane/call')) return false;
      const body = req.postDataJSON();
      return body && body.name === name;
    }, { timeout: 120000 });
    await action();
    const res = await done;
    return (await res.json()).result;
  }

  click(action, arg) {
    const sel = arg === undefined ? `[data-action="${action}"]` : `[data-action="${action}"][data-arg="${arg}"]`;
    return this.page.click(sel);
  }

  tab(name) {
    return this.click('switchTab', name);
  }

  logLines() {
    return this.page.$$eval('#logArea .log-line', (lines) => lines.map((l) => ({
      time: l.querySelector('.log-time').textContent,
      level: ['info', 'ok', 'warn', 'error'].find((k) => l.querySelector('.log-msg').classList.contains(k)),
      msg: l.querySelector('.log-msg').textContent,
    })));
  }

  async waitLog(text, timeout = 120000) {
    await this.page.waitForFunction((t) => Array.from(document.querySelectorAll('#logArea .log-msg'))
      .some((m) => m.textContent.includes(t)), text, { timeout });
  }

  async clearLogArea() {
    await this.page.evaluate(() => document.getElementById('logArea').replaceChildren());
  }

  toast() {
    return this.page.$eval('#toast', (t) => ({
      text: t.textContent,
      shown: t.classList.contains('show'),
      kind: ['ok', 'warn', 'error'].find((k) => t.classList.contains(k)),
    }));
  }

  async expectToast(text, kind = 'warn') {
    await this.page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
    const t = await this.toast();
    assert.deepEqual(t, { text, shown: true, kind });
  }

  async resetToast() {
    await this.page.evaluate(() => {
      const t = document.getElementById('toast');
      t.textContent = '';
      t.classList.remove('show');
    });
  }

  // The page's own confirmation: waits for it, checks nothing, answers with the
  // button whose value is `choice` ("true"/"false" for yes/no questions).
  async answerDialog(choice) {
    await this.page.waitForSelector('#modalDialog');
    const text = await this.page.$eval('#modalDialog', (d) => ({
      title: d.querySelector('.modal-title').textContent,
      message: d.querySelector('.modal-message').textContent,
      choices: Array.from(d.querySelectorAll('[data-choice]')).map((b) => [b.dataset.choice, b.textContent]),
    }));
    await this.page.click(`#modalDialog [data-choice="${choice}"]`);
    await this.page.waitForSelector('#modalDialog', { state: 'detached' });
    return text;
  }

  visible(selector) {
    return this.page.isVisible(selector);
  }

  value(id) {
    return this.page.inputValue('#' + id);
  }

  text(selector) {
    return this.page.textContent(selector);
  }

  async shot(name) {
    await this.page.waitForTimeout(350); // let the theme fade and toasts settle
    await this.page.screenshot({ path: path.join(artifacts, name + '.png') });
  }

  async close() {
    await this.context.close();
    assert.deepEqual(this.errors, [], 'the page raised script errors');
  }
}

// `host`: another browser host than the shared one; `phone`: a 390×844 touch screen.
async function openSession({ load = true, clock = false, host = null, phone = false } = {}) {
  const context = await env.browser.newContext(phone
    ? { viewport: { width: 390, height: 844 }, locale: 'zh-CN', isMobile: true, hasTouch: true, deviceScaleFactor: 1 }
    : { viewport: { width: 800, height: 720 }, locale: 'zh-CN' });
  const page = await context.newPage();
  if (clock) await page.clock.install();
  const session = new Session(context, page, host);
  if (load) await session.load();
  return session;
}

// The mux tab's folder pickers, answered with `dir` by the host's dialog queue.
async function pickInput(s, dir) {
  await env.host.queueDialogs([dir]);
  await s.callDone('ScanDirectory', () => s.click('selectInput'));
}

async function pickOutput(s, dir) {
  await env.host.queueDialogs([dir]);
  await s.callDone('SelectDirectory', () => s.click('selectOutput'));
}

module.exports = { env, setup, teardown, openSession, startPageHost, artifacts, media, pickInput, pickOutput };
