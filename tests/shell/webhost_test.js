// corvane-webhost from a real browser: the token guard, a call and an event round
// trip, dialog answers from the test queue, and what openURL/OpenDirectory record.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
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

// One request written byte by byte, so that Host, Origin and the body are exactly as
// given; answers the status code.
function rawRequest(port, head, body = Buffer.alloc(0)) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    let answer = "";
    socket.setTimeout(10000, () => {
      socket.destroy();
      reject(new Error("no answer to " + head.split("\r\n")[0]));
    });
    socket.on("error", (err) => (answer ? resolve(Number(answer.split(" ")[1])) : reject(err)));
    socket.on("data", (chunk) => {
      answer += chunk.toString("latin1");
      if (answer.includes("\r\n")) {
        socket.destroy();
        resolve(Number(answer.split(" ")[1]));
      }
    });
    socket.write(head + "\r\n\r\n");
    if (body.length) socket.write(body, () => {});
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

  await check("requests from another origin, host or without the header token are refused", async () => {
    const port = Number(url.port);
    const own = "127.0.0.1:" + port;
    const call = JSON.stringify({ kind: "call", id: 1, name: "OpenDirectory", args: [os.tmpdir()] });
    const cases = [
      ["the right request", ["Host: " + own, "X-Corvane-Token: " + token, "Origin: http://" + own], 200],
      ["localhost by name", ["Host: localhost:" + port, "X-Corvane-Token: " + token], 200],
      ["foreign Origin", ["Host: " + own, "X-Corvane-Token: " + token, "Origin: http://evil.invalid"], 403],
      ["null Origin", ["Host: " + own, "X-Corvane-Token: " + token, "Origin: null"], 403],
      ["foreign Host", ["Host: evil.invalid:" + port, "X-Corvane-Token: " + token], 403],
      ["Host of another port", ["Host: 127.0.0.1:1", "X-Corvane-Token: " + token], 403],
      ["token only in the cookie", ["Host: " + own, "Cookie: corvane_token=" + token], 403],
      ["no token", ["Host: " + own], 403],
      ["gzip body", ["Host: " + own, "X-Corvane-Token: " + token, "Content-Encoding: gzip"], 415],
    ];
    for (const [what, headers, status] of cases) {
      const body = what === "gzip body" ? zlib.gzipSync(call) : Buffer.from(call);
      const got = await rawRequest(
        port,
        ["POST /__corvane/call HTTP/1.1", ...headers, "Content-Length: " + body.length].join("\r\n"),
        body,
      );
      assert.equal(got, status, what);
    }
    // Refused from the length alone, before any of the body is read.
    assert.equal(
      await rawRequest(port, ["POST /__corvane/call HTTP/1.1", "Host: " + own, "X-Corvane-Token: " + token,
        "Content-Length: " + (64 * 1024 * 1024 + 1)].join("\r\n")),
      413,
    );
    // A chunked body, which the HTTP library would read without bound, is refused.
    const chunk = Buffer.alloc(1024 * 1024, 0x20);
    const status = await new Promise((resolve, reject) => {
      const socket = net.connect(port, "127.0.0.1");
      let answer = "";
      socket.setTimeout(30000, () => reject(new Error("no answer to the chunked body")));
      socket.on("error", () => resolve(Number(answer.split(" ")[1]) || 0));
      socket.on("close", () => resolve(Number(answer.split(" ")[1]) || 0));
      socket.on("data", (d) => (answer += d.toString("latin1")));
      socket.write(["POST /__corvane/call HTTP/1.1", "Host: " + own, "X-Corvane-Token: " + token,
        "Transfer-Encoding: chunked"].join("\r\n") + "\r\n\r\n");
      let sent = 0;
      const more = () => {
        while (sent < 70 && !socket.destroyed) {
          sent++;
          if (!socket.write(chunk.length.toString(16) + "\r\n")) break;
          if (!socket.write(chunk)) break;
          if (!socket.write("\r\n")) break;
        }
        if (sent < 70 && !socket.destroyed) socket.once("drain", more);
        else if (!socket.destroyed) socket.end("0\r\n\r\n");
      };
      more();
    });
    assert.equal(status, 411);
    assert.equal((await fetch(base + "/__test/opened", withToken())).status, 200);
  });

  await check("a test event nested a million deep is refused and the host lives on", async () => {
    const deep = '{"event":"folder-dropped","payload":' + "[".repeat(1000000) + "]".repeat(1000000) + "}";
    const response = await fetch(base + "/__test/emit", withToken({ method: "POST", body: deep }));
    assert.equal(response.status, 400);
    assert.equal((await fetch(base + "/__test/opened", withToken())).status, 200);
  });

  await check("a request head sent a byte at a time is cut off after its deadline", async () => {
    const head = "GET /__test/opened HTTP/1.1\r\nHost: 127.0.0.1:" + url.port + "\r\nX-Padding: " + "x".repeat(200);
    const started = Date.now();
    const closedAfter = await new Promise((resolve, reject) => {
      const socket = net.connect(Number(url.port), "127.0.0.1");
      let sent = 0;
      const timer = setInterval(() => {
        if (sent < head.length) socket.write(head[sent++]);
      }, 500);
      const done = () => {
        clearInterval(timer);
        resolve(Date.now() - started);
      };
      socket.on("close", done);
      socket.on("error", done);
      setTimeout(() => {
        clearInterval(timer);
        socket.destroy();
        reject(new Error("still open after 20 s"));
      }, 20000);
    });
    // The deadline is five seconds from the first byte, whatever the bytes keep doing.
    assert.ok(closedAfter >= 4000 && closedAfter < 9000, "closed after " + closedAfter + " ms");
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
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-webhost-"));
      try {
        await page.evaluate(() => corvane.call("OpenDirectory", "/no/such/folder"));
        await page.evaluate((f) => corvane.call("OpenDirectory", f), folder);
      } finally {
        fs.rmdirSync(folder);
      }
      // Only an existing folder is opened, as a file:// URI; the raw requests above
      // opened the temporary folder twice.
      const opened = await waitFor("opened list", async () => {
        const list = await (await fetch(base + "/__test/opened", withToken())).json();
        return list.length >= 4 ? list : null;
      });
      const tmp = "file://" + os.tmpdir();
      assert.deepEqual([...opened].sort(), [tmp, tmp, "file://" + folder, "https://example.invalid/页"].sort());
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
