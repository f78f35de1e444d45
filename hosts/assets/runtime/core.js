  // window.corvane: the page's only way to the backend. `transport` is the host's.
  if (window.corvane) return;
  const handlers = new Map();
  const deliver = (event, payload) => {
    const list = handlers.get(event);
    if (!list) return;
    for (const handler of list.slice()) {
      try {
        handler(payload);
      } catch (err) {
        // One failing handler must not keep the event from the others.
        setTimeout(() => { throw err; });
      }
    }
  };
  const api = {
    call(name, ...args) {
      try {
        return transport.call(String(name), JSON.stringify(args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    on(event, handler) {
      if (typeof handler !== "function") throw new TypeError("corvane.on: handler must be a function");
      const key = String(event);
      if (!handlers.has(key)) handlers.set(key, []);
      handlers.get(key).push(handler);
    },
    openURL(url) {
      transport.openURL(String(url));
    },
    // "page" where the host has no dialogs on the user's screen; undefined otherwise.
    dialogs: transport.dialogs,
  };
  Object.defineProperty(window, "corvane", { value: Object.freeze(api), enumerable: false, configurable: false, writable: false });
  transport.start(deliver);
