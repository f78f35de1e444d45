  // Calls are POSTed to the browser host; events arrive as Server-Sent Events.
  const token = "@TOKEN@";
  const headers = { "Content-Type": "application/json", "X-Corvane-Token": token };
  let nextId = 1;
  const transport = {
    dialogs: "@DIALOGS@" || undefined,
    call(name, argsText) {
      const id = nextId++;
      return fetch("/__corvane/call", {
        method: "POST",
        headers,
        body: '{"kind":"call","id":' + id + ',"name":' + JSON.stringify(name) + ',"args":' + argsText + "}",
      }).then((response) => {
        if (!response.ok) throw new Error("call " + name + " failed: HTTP " + response.status);
        return replyResult(name, response);
      });
    },
    openURL(url) {
      fetch("/__corvane/openURL", { method: "POST", headers, body: JSON.stringify({ url }) }).catch(() => {});
    },
    start(deliver) {
      const source = new EventSource("/__corvane/events?token=" + encodeURIComponent(token));
      source.onmessage = (message) => {
        const item = streamItem(message);
        if (item === undefined) return;
        if (item && typeof item.event === "string") deliver(item.event, item.payload);
        eventArrived(Number(message.lastEventId), false);
      };
    },
  };
