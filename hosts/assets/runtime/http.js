  // Calls are POSTed to the browser host; events arrive as Server-Sent Events.
  const token = "@TOKEN@";
  const headers = { "Content-Type": "application/json", "X-Corvane-Token": token };
  const transport = {
    call(name, argsText) {
      return fetch("/__corvane/call", {
        method: "POST",
        headers,
        body: '{"name":' + JSON.stringify(name) + ',"args":' + argsText + "}",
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
        deliver(item.event, item.payload);
      };
    },
  };
