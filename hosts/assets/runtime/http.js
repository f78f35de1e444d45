  // Calls are POSTed to the browser host; events arrive as Server-Sent Events.
  const token = "@TOKEN@";
  const headers = { "Content-Type": "application/json", "X-Corvane-Token": token };
  let nextId = 1;
  const transport = {
    call(name, argsText) {
      const id = nextId++;
      return fetch("/__corvane/call", {
        method: "POST",
        headers,
        body: '{"kind":"call","id":' + id + ',"name":' + JSON.stringify(name) + ',"args":' + argsText + "}",
      })
        .then((response) => {
          if (!response.ok) throw new Error("call " + name + " failed: HTTP " + response.status);
          return response.json();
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
        let item;
        try {
          item = JSON.parse(message.data);
        } catch (err) {
          return;
        }
        if (item && typeof item.event === "string") deliver(item.event, item.payload);
      };
    },
  };
