  // Calls are POSTed to the browser host; events arrive as Server-Sent Events.
  const token = "@TOKEN@";
  const headers = { "Content-Type": "application/json", "X-Corvane-Token": token };
  let nextId = 1;
  // A call's events come on the event stream, its reply on its own request: the reply
  // names the newest event when it was sent, and is held until the stream has brought
  // that far (never longer than a few seconds, should the stream be down).
  let arrived = 0;
  let waiting = [];
  const eventsUpTo = (id) => {
    if (!(id > arrived)) return Promise.resolve();
    return new Promise((resolve) => {
      const entry = { id, resolve };
      waiting.push(entry);
      setTimeout(() => {
        waiting = waiting.filter((w) => w !== entry);
        resolve();
      }, 3000);
    });
  };
  const transport = {
    dialogs: "@DIALOGS@" || undefined,
    call(name, argsText) {
      const id = nextId++;
      return fetch("/__corvane/call", {
        method: "POST",
        headers,
        body: '{"kind":"call","id":' + id + ',"name":' + JSON.stringify(name) + ',"args":' + argsText + "}",
      })
        .then((response) => {
          if (!response.ok) throw new Error("call " + name + " failed: HTTP " + response.status);
          const upTo = Number(response.headers.get("X-Corvane-Events"));
          return response.json().then((answer) => eventsUpTo(upTo).then(() => answer));
        })
        .then((answer) => {
          if (!answer || answer.ok !== true) throw new Error((answer && answer.error) || "call " + name + " failed");
          return answer.result;
        });
    },
    openURL(url) {
      fetch("/__corvane/openURL", { method: "POST", headers, body: JSON.stringify({ url }) }).catch(() => {});
    },
    start(deliver) {
      const source = new EventSource("/__corvane/events?token=" + encodeURIComponent(token));
      source.onmessage = (message) => {
        const id = Number(message.lastEventId);
        let item;
        try {
          item = JSON.parse(message.data);
        } catch (err) {
          return;
        }
        if (item && typeof item.event === "string") deliver(item.event, item.payload);
        if (id > arrived) {
          arrived = id;
          const ready = waiting.filter((w) => w.id <= arrived);
          waiting = waiting.filter((w) => w.id > arrived);
          for (const w of ready) w.resolve();
        }
      };
    },
  };
