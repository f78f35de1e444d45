// corvane-webhost from a real browser: the token guard, a call and an event round
// trip, dialog answers from the test queue, and what openURL/OpenDirectory record.
"use strict";
const { spawn } = require("child_process");
const assert = require("assert/strict");
const { chromium } = require("playwright-core");

const webhostPath = process.argv[2];

function startHost() {
  const child = spawn(webhostPath, [], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let text = "";
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error("webhost ended early: " + code)));
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const newline = text.indexOf("\n");
      if (newline < 0) return;
      child.removeAllListeners("exit");
      resolve({ child, line: text.slice(0, newline) });
    });
  });
}

async function waitFor(what, check) {
  for (let i = 0; i < 200; i++) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("timed out waiting for " + what);
}

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push(["ok", name]);
  } catch (err) {
    results.push(["FAIL", name, err]);
  }
}

async function main() {
  const { child, line } = await startHost();
  assert.match(line, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}$/);
  const url = new URL(line);
  const base = url.origin;
  const token = url.searchParams.get("token");
  const withToken = (extra = {}) => ({ ...extra, headers: { "X-Corvane-Token": token, ...(extra.headers || {}) } });
  const post = (p, body) => fetch(base + p, withToken({ method: "POST", body: JSON.stringify(body) }));

  await check("requests without the right token are refused", async () => {
    for (const p of ["/", "/index.html", "/__test/opened", "/__corvane/events"])
      assert.equal((await fetch(base + p)).status, 403, p);
    assert.equal((await fetch(base + "/?token=" + "0".repeat(32))).status, 403);
    const call = await fetch(base + "/__corvane/call", {
      method: "POST",
      headers: { "X-Corvane-Token": "f".repeat(32) },
      body: JSON.stringify({ name: "OpenDirectory", args: ["/should/not/run"] }),
    });
    assert.equal(call.status, 403);
    assert.equal((await fetch(base + "/", withToken())).status, 200);
  });

  // playwright-core gives the browser a fresh temporary --user-data-dir of its own.
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  try {
    const page = await browser.newPage();
    await page.goto(line);
    await page.waitForFunction(() => typeof window.corvane === "object");

    await check("dialog answers come from the test queue, then empty text", async () => {
      assert.equal((await post("/__test/dialogs", ["/answers/一", "/answers/two.srt"])).status, 200);
      assert.equal(await page.evaluate(() => corvane.call("SelectDirectory", "选择目录")), "/answers/一");
      assert.equal(await page.evaluate(() => corvane.call("SelectSaveFile", "保存", "a.srt")), "/answers/two.srt");
      assert.equal(await page.evaluate(() => corvane.call("SelectFile", "打开")), "");
    });

    await check("a call that cannot be carried out rejects", async () => {
      const outcomes = await page.evaluate(() =>
        Promise.all([
          corvane.call("SelectDirectory", 5).then(() => "resolved", (e) => "rejected: " + e.message),
          corvane.call("NoSuchOperation").then(() => "resolved", () => "rejected"),
        ]),
      );
      assert.match(outcomes[0], /^rejected: .*argument 1/);
      assert.equal(outcomes[1], "rejected");
    });

    await check("events reach every handler in emission order", async () => {
      await page.evaluate(() => {
        window.seen = [];
        corvane.on("folder-dropped", (p) => window.seen.push("a:" + p));
        corvane.on("folder-dropped", (p) => window.seen.push("b:" + p));
      });
      for (const folder of ["/one", "/two", "/三"])
        assert.equal((await post("/__test/emit", { event: "folder-dropped", payload: folder })).status, 200);
      const seen = await waitFor("events", () => page.evaluate(() => (window.seen.length === 6 ? window.seen : null)));
      assert.deepEqual(seen, ["a:/one", "b:/one", "a:/two", "b:/two", "a:/三", "b:/三"]);
    });

    await check("openURL and OpenDirectory are recorded, not opened", async () => {
      await page.evaluate(() => {
        corvane.openURL("file:///etc/passwd");
        corvane.openURL("https://example.invalid/页");
      });
      await page.evaluate(() => corvane.call("OpenDirectory", "/some/folder"));
      const opened = await waitFor("opened list", async () => {
        const list = await (await fetch(base + "/__test/opened", withToken())).json();
        return list.length >= 2 ? list : null;
      });
      assert.deepEqual([...opened].sort(), ["/some/folder", "https://example.invalid/页"].sort());
    });

    await check("the cookie from the first load carries the token", async () => {
      const response = await page.goto(base + "/");
      assert.equal(response.status(), 200);
      await page.waitForFunction(() => typeof window.corvane === "object");
      assert.equal(await page.evaluate(() => corvane.call("SelectDirectory", "x")), "");
    });
  } finally {
    await browser.close();
  }

  await check("SIGTERM ends the host", async () => {
    const ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    child.kill("SIGTERM");
    const { code } = await Promise.race([ended, new Promise((_, j) => setTimeout(() => j(new Error("no exit")), 10000))]);
    assert.equal(code, 0);
  });

  let failed = 0;
  for (const [status, name, err] of results) {
    console.log(status + " " + name);
    if (err) {
      failed++;
      console.log(String(err.stack || err));
    }
  }
  if (failed) {
    child.kill("SIGKILL");
    process.exit(1);
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
