  // Over HTTP a call's events come on the event stream, its reply on its own request: the
  // reply names the newest event when it was sent, and is held until the stream has
  // brought that far (never longer than a few seconds, should the stream be down).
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
  // The stream has brought event id; `anew` (a snapshot) takes id even below the count.
  const eventArrived = (id, anew) => {
    if (!(id > arrived || anew)) return;
    arrived = id;
    const ready = waiting.filter((w) => w.id <= arrived);
    waiting = waiting.filter((w) => w.id > arrived);
    for (const w of ready) w.resolve();
  };
  // A call's result from its reply, once the events sent before the reply have arrived.
  const replyResult = (name, response) => {
    const upTo = Number(response.headers.get("X-Corvane-Events"));
    return response
      .json()
      .then((answer) => eventsUpTo(upTo).then(() => answer))
      .then((answer) => {
        if (!answer || answer.ok !== true) throw new Error((answer && answer.error) || "call " + name + " failed");
        return answer.result;
      });
  };
  // An event stream message's item, or undefined when its data is not JSON.
  const streamItem = (message) => {
    try {
      return JSON.parse(message.data);
    } catch (err) {
      return undefined;
    }
  };
