  // Calls go out through the script message handler "corvane"; the shell answers by
  // evaluating window.__corvaneHost.reply(...) and delivers events through .event(...).
  const pending = new Map();
  let nextId = 1;
  const post = (text) => window.webkit.messageHandlers.corvane.postMessage(text);
  const transport = {
    call(name, argsText) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          post('{"kind":"call","id":' + id + ',"name":' + JSON.stringify(name) + ',"args":' + argsText + "}");
        } catch (err) {
          pending.delete(id);
          reject(err);
        }
      });
    },
    openURL(url) {
      post(JSON.stringify({ kind: "openURL", url }));
    },
    start(deliver) {
      const host = {
        reply(id, ok, value) {
          const waiting = pending.get(id);
          if (!waiting) return;
          pending.delete(id);
          if (ok) waiting.resolve(value);
          else waiting.reject(new Error(String(value)));
        },
        event(name, payload) {
          deliver(name, payload);
        },
      };
      Object.defineProperty(window, "__corvaneHost", { value: Object.freeze(host), enumerable: false, configurable: false, writable: false });
    },
  };
