  // Calls go out through the script message handler "corvane"; the shell hands every
  // reply and event to window.__corvaneHost.receive(message).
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
        receive(message) {
          if (!message || typeof message !== "object") return;
          if ("id" in message) {
            const waiting = pending.get(message.id);
            if (!waiting) return;
            pending.delete(message.id);
            if (message.ok === true) waiting.resolve(message.result);
            else waiting.reject(new Error(String(message.error)));
          } else if (typeof message.event === "string") {
            deliver(message.event, message.payload);
          }
        },
      };
      Object.defineProperty(window, "__corvaneHost", { value: Object.freeze(host), enumerable: false, configurable: false, writable: false });
    },
  };
