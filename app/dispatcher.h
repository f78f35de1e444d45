#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/operations.h"

// The bridge between the page and the operations, the same for every host.
//
// Messages from the page are JSON objects:
//   {"kind":"call","id":ID,"name":NAME,"args":[...]}   ("kind" may be left out)
//   {"kind":"openURL","url":URL}
// Messages to the page:
//   {"id":ID,"ok":true,"result":RESULT}  or  {"id":ID,"ok":false,"error":TEXT}
//   {"event":NAME,"payload":PAYLOAD}
// ID is any JSON value the page chose; it comes back as it was sent.
// Before anything is parsed, a message or argument nested deeper than 256 levels is
// refused (the call fails; an ID that deep reads as null); a text holding a NUL and a
// number beyond the range of its argument or record field fail the call too.
namespace corvane {

class Dispatcher;

// What a host does for the bridge: carry texts to the page, run work on its UI thread,
// and, as the App's host context, show dialogs and hand over the desktop's handlers.
// Its events go to the page through the dispatcher that serves it.
class BridgeTransport : public HostContext {
 public:
  // Hands messages to the page, in order. Runs on the UI thread, one batch at a time.
  virtual void deliver(const std::vector<std::string>& messages) = 0;
  // Runs fn on the UI thread soon, without waiting for it. A host without a UI thread
  // runs it at once.
  virtual void runOnUiThread(std::function<void()> fn) { fn(); }

  void emitEvent(const std::string& name, const json& payload) final;

 private:
  friend class Dispatcher;
  Dispatcher* dispatcher_ = nullptr;
};

// The text of an event message.
std::string eventMessage(const std::string& name, const json& payload);

// Serves one page: calls each on a worker thread of their own, replies and events in
// the order they were posted.
class Dispatcher {
 public:
  // `app`, `operations` and `transport` must outlive every call; the transport becomes
  // the App's host context. Call close() before the transport goes.
  Dispatcher(App& app, const OperationTable& operations, BridgeTransport& transport);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // A message from the page. A call runs on a thread of its own and its reply is posted.
  // Without rights: no jail.
  void receive(std::string message);
  void receive(std::string message, CallRights rights);
  // A call message served on this thread; answers the reply message. The rights are
  // what the host lets this call do: the operation table's guarded arguments are
  // judged by them before the operation runs.
  std::string answer(std::string_view message);
  std::string answer(std::string_view message, const CallRights& rights);
  // One call with each argument as JSON text, on this thread.
  TextCallOutcome call(std::string_view name, const std::vector<std::string_view>& argTexts,
                       const CallRights& rights = unconfinedRights());
  // Sends a message to the page, after everything posted before it.
  void post(std::string message);
  // Returns once every message posted before the call has been handed to the
  // transport (or the page is gone): a host whose replies travel apart from its events
  // can then say which events came before a reply.
  void waitDelivered();
  // Every message posted from now on is dropped (the page is gone).
  void close();

  struct Outbox;

 private:
  App& app_;
  const OperationTable& operations_;
  BridgeTransport& transport_;
  std::shared_ptr<Outbox> outbox_;
};

}  // namespace corvane
