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
  };
  // What only some hosts offer: "page" dialogs (the page opens its own picker), uploads
  // from the user's computer, signing out.
  if (transport.dialogs) api.dialogs = transport.dialogs;
  if (typeof transport.upload === "function") api.upload = (folder, files, onProgress) => transport.upload(String(folder), files, onProgress);
  if (typeof transport.signOut === "function") api.signOut = () => transport.signOut();
  Object.defineProperty(window, "corvane", { value: Object.freeze(api), enumerable: false, configurable: false, writable: false });
  transport.start(deliver);
