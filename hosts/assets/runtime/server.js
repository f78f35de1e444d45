  // corvane-server: calls are POSTed with the session cookie and the CSRF token the
  // document carries; events arrive as Server-Sent Events. An ended session sends the
  // page to sign-in, which brings it back here afterwards.
  const script = document.currentScript;
  const base = new URL(".", script ? script.src : location.href).pathname;
  const meta = (name) => {
    const node = document.querySelector('meta[name="' + name + '"]');
    return node ? node.getAttribute("content") || "" : "";
  };
  const csrf = meta("corvane-csrf");
  const user = meta("corvane-user");
  // History is one list for the server: the page keeps it where it always does.
  try {
    const block = document.getElementById("corvane-history");
    const list = block ? JSON.parse(block.textContent) : null;
    if (Array.isArray(list)) localStorage.setItem("corvane-history", JSON.stringify(list));
  } catch (err) {
    // A page without storage shows its own history only.
  }
  let leaving = false;
  const toSignIn = () => {
    if (leaving) return;
    leaving = true;
    const here = location.pathname.startsWith(base) ? location.pathname.slice(base.length) : "";
    const next = here + location.search + location.hash;
    location.assign(base + "signin.html" + (next ? "?next=" + encodeURIComponent(next) : ""));
  };
  const post = (path, body, type) => {
    const headers = { "X-Corvane-CSRF": csrf };
    if (type) headers["Content-Type"] = type;
    return fetch(base + path, { method: "POST", headers, body, credentials: "same-origin" }).then((response) => {
      if (response.status === 401) {
        toSignIn();
        throw new Error("登录已过期，请重新登录");
      }
      return response;
    });
  };
  // Browser notifications, asked for once, from a click (browsers allow nothing else).
  const notifications = typeof Notification === "function";
  if (notifications && Notification.permission === "default") {
    const ask = () => {
      document.removeEventListener("click", ask, true);
      try {
        if (localStorage.getItem("corvane-notify-asked")) return;
        localStorage.setItem("corvane-notify-asked", "1");
      } catch (err) {
        // asked once per page load then
      }
      Notification.requestPermission().catch(() => {});
    };
    document.addEventListener("click", ask, true);
  }
  const showNotification = (payload) => {
    if (!notifications || Notification.permission !== "granted") return;
    const body = payload && typeof payload === "object" ? String(payload.summary || "") : String(payload || "");
    try {
      // One tag: several open tabs show one notification.
      new Notification("Corvane", { body, tag: "corvane-batch" });
    } catch (err) {
      // some browsers allow notifications from service workers only
    }
  };
  // The sign-out button beside the theme switch.
  const addSignOut = () => {
    const header = document.querySelector(".app-header");
    if (!header || document.getElementById("signOutBtn")) return;
    const name = document.createElement("span");
    name.className = "app-user";
    name.textContent = user;
    const button = document.createElement("button");
    button.type = "button";
    button.id = "signOutBtn";
    button.className = "theme-btn signout-btn";
    button.textContent = "退出登录";
    button.addEventListener("click", () => { transport.signOut(); });
    const theme = document.getElementById("themeToggle");
    header.insertBefore(name, theme);
    header.insertBefore(button, theme);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", addSignOut);
  else addSignOut();
  let snapshots = 0;
  const transport = {
    dialogs: "page",
    call(name, argsText) {
      return post("api/call/" + encodeURIComponent(name), argsText, "application/json").then((response) => {
        if (!response.ok && response.status !== 200) {
          return response.json().catch(() => ({})).then((answer) => {
            throw new Error((answer && answer.error) || "call " + name + " failed: HTTP " + response.status);
          });
        }
        return replyResult(name, response);
      });
    },
    openURL(url) {
      // The user's own browser opens it, never the server.
      if (/^(https?:|mailto:)/i.test(url)) window.open(url, "_blank", "noopener,noreferrer");
    },
    upload(folder, files, onProgress) {
      return new Promise((resolve, reject) => {
        const form = new FormData();
        form.append("folder", folder);
        for (const file of Array.from(files || [])) form.append("file", file, file.name);
        const xhr = new XMLHttpRequest();
        xhr.open("POST", base + "api/upload");
        xhr.setRequestHeader("X-Corvane-CSRF", csrf);
        xhr.responseType = "json";
        if (typeof onProgress === "function") {
          xhr.upload.onprogress = (ev) => {
            if (ev.lengthComputable) onProgress(ev.loaded, ev.total);
          };
        }
        xhr.onload = () => {
          if (xhr.status === 401) {
            toSignIn();
            reject(new Error("登录已过期，请重新登录"));
          } else if (xhr.status === 200 && Array.isArray(xhr.response)) {
            resolve(xhr.response);
          } else {
            reject(new Error((xhr.response && xhr.response.error) || "上传失败：HTTP " + xhr.status));
          }
        };
        xhr.onerror = () => reject(new Error("上传失败：连接中断"));
        xhr.send(form);
      });
    },
    signOut() {
      return post("api/signout", "{}", "application/json")
        .catch(() => {})
        .then(() => {
          leaving = true;
          location.assign(base + "signin.html");
        });
    },
    start(deliver) {
      // The page subscribes as it starts up: the stream opens after that, so the
      // snapshot of what is running reaches its handlers.
      if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", () => setTimeout(() => transport.listen(deliver), 0));
      } else {
        setTimeout(() => transport.listen(deliver), 0);
      }
    },
    listen(deliver) {
      const source = new EventSource(base + "api/events");
      const replay = (snapshot) => {
        const s = snapshot && typeof snapshot === "object" ? snapshot : {};
        // A page loaded now shows the log so far; one that fell behind keeps its own.
        if (snapshots++ === 0) for (const line of Array.isArray(s.log) ? s.log : []) deliver("log", line);
        for (const b of Array.isArray(s.batches) ? s.batches : []) {
          deliver("batchStarted", b.info);
          if (b.count) deliver("batchProgress", b.count);
          for (const p of Array.isArray(b.pairs) ? b.pairs : []) deliver("progress", p);
          if (b.progress) deliver("progress", b.progress);
        }
        deliver("snapshot", s);
      };
      source.onmessage = (message) => {
        const item = streamItem(message);
        if (item === undefined) return;
        if (item && item.event === "snapshot") replay(item.payload);
        else if (item && item.event === "notify") showNotification(item.payload);
        else if (item && typeof item.event === "string") deliver(item.event, item.payload);
        eventArrived(Number(message.lastEventId), item.event === "snapshot");
      };
      // The stream also ends when the session does: then the page signs in again.
      source.onerror = () => {
        fetch(base + "api/session", { credentials: "same-origin" })
          .then((response) => {
            if (response.status === 401) {
              source.close();
              toSignIn();
            }
          })
          .catch(() => {});
      };
    },
  };
