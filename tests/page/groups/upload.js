'use strict';
// Files dropped from the user's computer onto a page whose host takes uploads: what is
// sent, into which folder, with a bar per drop, and what is refused before sending.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, startPageHost, media } = require('../lib/env');

// The runtime's upload() recorded and answered here: each file is taken unless its name
// asks for a refusal. Progress comes in three steps.
function recordUploads() {
  const define = Object.defineProperty;
  Object.defineProperty = function (obj, prop, desc) {
    if (obj === window && prop === 'corvane' && desc && desc.value) {
      window.__uploads = [];
      window.__release = null;
      const api = Object.assign({}, desc.value, {
        upload(folder, files, onProgress) {
          window.__uploads.push({ folder, files: Array.from(files).map((f) => [f.name, f.size]) });
          return new Promise((resolve) => {
            onProgress(1, 4);
            onProgress(2, 4);
            window.__release = () => {
              onProgress(4, 4);
              resolve(Array.from(files).map((f) => ({
                name: f.name.startsWith('exists') ? f.name.replace('.', ' (2).') : f.name,
                error: f.name.startsWith('refuse') ? '只读文件夹，不能上传：' + folder : '',
              })));
            };
          });
        },
      });
      desc = Object.assign({}, desc, { value: Object.freeze(api) });
    }
    return define.call(this, obj, prop, desc);
  };
}

// Drops files made in the page ([name, bytes]) onto the element `selector`.
function drop(s, selector, files) {
  return s.page.evaluate(([sel, list]) => {
    const dt = new DataTransfer();
    for (const [name, size] of list) dt.items.add(new File([new Uint8Array(size)], name));
    const target = document.querySelector(sel);
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
    const over = target.closest('.card, .editor-toolbar, #pickerDialog');
    const marked = over ? over.classList.contains('drag-over') : false;
    const ev = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
    target.dispatchEvent(ev);
    return { taken: ev.defaultPrevented, marked };
  }, [selector, files]);
}

const uploads = (s) => s.page.evaluate(() => window.__uploads);

describe('uploads', () => {
  let s;
  let root;
  before(async () => {
    root = media.scratchDir('upload-root');
    fs.mkdirSync(path.join(root, 'in'));
    fs.mkdirSync(path.join(root, 'subs'));
    const host = await startPageHost([root]);
    s = await openSession({ host, load: false });
    await s.context.addInitScript(recordUploads);
    await s.load();
    await s.page.evaluate((dirs) => localStorage.setItem('corvane-dirs', JSON.stringify(dirs)), { inputDir: path.join(root, 'in') });
    await s.reload();
  });
  after(async () => { await s.close(); });

  test('subtitles and fonts go to the folder of the field they land on, with a bar per drop', async () => {
    const d = await drop(s, '#inputDir', [['a.ass', 10], ['b.srt', 20], ['font.TTF', 30]]);
    assert.deepEqual(d, { taken: true, marked: true });
    await s.page.waitForSelector('#uploadTray .upload-row');
    const bar = await s.page.$eval('#uploadTray .upload-row', (r) => ({
      text: r.querySelector('.upload-text').textContent,
      now: r.querySelector('[role=progressbar]').getAttribute('aria-valuenow'),
      pct: r.querySelector('.upload-pct').textContent,
    }));
    assert.deepEqual(bar, { text: '上传 3 个文件到 ' + path.join(root, 'in'), now: '50', pct: '50%' });
    assert.equal(await s.page.$$eval('.drag-over', (n) => n.length), 0, 'the mark goes with the drop');
    await s.page.evaluate(() => window.__release());
    await s.expectToast('已上传 3 个文件', 'ok');
    assert.deepEqual(await uploads(s), [{ folder: path.join(root, 'in'), files: [['a.ass', 10], ['b.srt', 20], ['font.TTF', 30]] }]);
    await s.waitLog('已上传 font.TTF 到 ');
    // A file field takes the drop into the file's folder.
    await s.tab('tools');
    await s.page.evaluate((f) => { document.getElementById('qualitySubFile').value = f; }, path.join(root, 'subs', 'x.srt'));
    await drop(s, '[data-card=quality] .tool-title', [['exists.srt', 5], ['refuse.ass', 6]]);
    await s.page.waitForFunction(() => window.__release !== null && window.__uploads.length === 2);
    await s.page.evaluate(() => window.__release());
    await s.expectToast('已上传 1 个，1 个未上传（详见日志）', 'warn');
    const list = await uploads(s);
    assert.deepEqual(list[1], { folder: path.join(root, 'subs'), files: [['exists.srt', 5], ['refuse.ass', 6]] });
    await s.waitLog('未上传 refuse.ass：只读文件夹，不能上传：');
    await s.waitLog('已上传 exists (2).srt 到 ');
    assert.equal(await s.page.$eval('#uploadTray .upload-row.error .upload-text', (t) => t.textContent),
      '已上传 1 个，1 个未上传（详见日志）');
  });

  test('videos, other files, large files and large drops are refused before sending', async () => {
    await s.tab('mux');
    await s.clearLogArea();
    const before = (await uploads(s)).length;
    await drop(s, '#inputDir', [['movie.mkv', 1]]);
    await s.expectToast('视频不会上传：请先把视频放到服务器上，再在这里选择', 'warn');
    await drop(s, '#inputDir', [['ok.srt', 1], ['tool.exe', 1], ['big.ass', 50 * 1024 * 1024 + 1], ['clip.MP4', 1]]);
    await s.page.waitForFunction((n) => window.__uploads.length === n + 1, before);
    await s.page.evaluate(() => window.__release());
    await s.expectToast('已上传 1 个，3 个未上传（详见日志）', 'warn');
    assert.deepEqual((await uploads(s))[before].files, [['ok.srt', 1]]);
    const warned = (await s.logLines()).filter((l) => l.level === 'warn').map((l) => l.msg);
    assert.deepEqual(warned, [
      '未上传 movie.mkv：视频不会上传：请先把视频放到服务器上，再在这里选择',
      '未上传 tool.exe：只能上传字幕和字体文件',
      '未上传 big.ass：文件超过 50 MB',
      '未上传 clip.MP4：视频不会上传：请先把视频放到服务器上，再在这里选择',
    ]);
    await drop(s, '#inputDir', Array.from({ length: 201 }, (_, i) => [`s${i}.srt`, 1]));
    await s.expectToast('一次最多上传 200 个文件，本次拖入了 201 个', 'warn');
    assert.equal((await uploads(s)).length, before + 1);
  });

  test('a field with no folder yet sends nothing; the open picker takes drops into its folder', async () => {
    await s.tab('tools');
    await s.page.evaluate(() => { document.getElementById('batchSubDir').value = ''; });
    const before = (await uploads(s)).length;
    await drop(s, '#batchSubDir', [['a.srt', 1]]);
    await s.expectToast('请先选择要上传到的目录', 'warn');
    await s.click('selectBatchSubDir');
    // It opens where the input folder is; the drop goes where the picker is.
    await s.page.waitForSelector('.picker-crumb[aria-current=location]:text-is("in")');
    await s.page.click(`.picker-crumb[data-path="${root}"]`);
    await s.page.click('#pickerList .picker-item:has(.picker-name:text-is("subs"))');
    await s.page.waitForSelector('.picker-crumb[aria-current=location]:text-is("subs")');
    await drop(s, '#pickerList', [['c.ssa', 3]]);
    await s.page.waitForFunction((n) => window.__uploads.length === n + 1, before);
    assert.equal((await uploads(s))[before].folder, path.join(root, 'subs'));
    await s.page.evaluate(() => window.__release());
    await s.expectToast('已上传 1 个文件', 'ok');
    await s.page.keyboard.press('Escape');
  });
});

// The same drops into the real corvane-server: files written aside and renamed, never
// over an existing name, refused in a read-only root with the server's reason.
describe('uploads: corvane-server', () => {
  const { spawn, execFileSync } = require('node:child_process');
  const readline = require('node:readline');
  const { env: shared } = require('../lib/env');
  const server = path.join(process.env.CORVANE_BUILD_DIR || '', 'hosts', 'server', 'corvane-server');
  let child;
  let context;
  let page;
  let rw;
  let ro;
  before(async () => {
    const base = media.scratchDir('upload-server');
    rw = path.join(base, 'rw');
    ro = path.join(base, 'ro');
    fs.mkdirSync(rw);
    fs.mkdirSync(ro);
    fs.writeFileSync(path.join(rw, 'taken.ass'), 'old');
    const env = { ...process.env, XDG_CONFIG_HOME: path.join(base, 'config'), XDG_STATE_HOME: path.join(base, 'state') };
    delete env.STATE_DIRECTORY;
    const config = path.join(base, 'server.ini');
    fs.writeFileSync(config, `[server]\nroots = ${rw}\nreadonly_roots = ${ro}\n`);
    execFileSync(server, ['--config', config, 'user', 'add', 'pat', '--password-stdin'], { env, input: 'a long enough password\n' });
    child = spawn(server, ['--config', config, '--listen', '127.0.0.1:0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const origin = await new Promise((resolve, reject) => {
      child.once('exit', (code) => reject(new Error('corvane-server ended with ' + code)));
      readline.createInterface({ input: child.stdout }).once('line', (line) => resolve(new URL(line.trim().split(' ').pop()).origin));
    });
    context = await shared.browser.newContext({ viewport: { width: 800, height: 720 }, locale: 'zh-CN' });
    await context.addInitScript((i) => {
      if (location.protocol === 'http:') localStorage.setItem('corvane-dirs', JSON.stringify({ inputDir: i }));
    }, rw);
    page = await context.newPage();
    await page.goto(origin + '/');
    await page.waitForURL(/signin\.html/);
    await page.fill('#signinName', 'pat');
    await page.fill('#signinPassword', 'a long enough password');
    await page.click('#signinSubmit');
    await page.waitForURL(origin + '/');
    await page.waitForFunction(() => window.__corvaneTest !== undefined && window.__corvaneTest.ready === true);
  }, { timeout: 120000 });
  after(async () => {
    if (context) await context.close();
    if (child) child.kill('SIGTERM');
  });

  test('writes subtitles and fonts into the field\'s folder, beside an existing name, not into a read-only root', async () => {
    const s = { page };
    await drop(s, '#inputDir', [['new.srt', 40], ['taken.ass', 7], ['字体.otf', 9], ['movie.mkv', 3]]);
    await page.waitForFunction(() => /已上传/.test(document.getElementById('toast').textContent)).catch(async (e) => {
      throw new Error(e.message + ' ' + await page.textContent('#logArea') + ' toast: ' + await page.textContent('#toast'));
    });
    assert.equal(await page.textContent('#toast'), '已上传 3 个，1 个未上传（详见日志）');
    assert.deepEqual(fs.readdirSync(rw).sort(), ['new.srt', 'taken (2).ass', 'taken.ass', '字体.otf']);
    assert.equal(fs.readFileSync(path.join(rw, 'taken.ass'), 'utf8'), 'old');
    assert.equal(fs.statSync(path.join(rw, 'new.srt')).size, 40);
    await page.evaluate((f) => { document.getElementById('inputDir').value = f; }, ro);
    await drop(s, '#inputDir', [['x.srt', 1]]);
    // The whole drop is refused, in the server's words.
    await page.waitForFunction(() => /^上传失败：只读文件夹/.test(document.getElementById('toast').textContent));
    assert.match(await page.textContent('#logArea'), /上传失败：只读文件夹，不能写入：/);
    assert.deepEqual(fs.readdirSync(ro), []);
  });
});
