#include "app/dispatcher.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/jsontext.h"

namespace corvane {

void BridgeTransport::emitEvent(const std::string& name, const json& payload) {
  if (dispatcher_ != nullptr) dispatcher_->post(eventMessage(name, payload));
}

std::string eventMessage(const std::string& name, const json& payload) {
  return toJsonText(json{{"event", name}, {"payload", payload}});
}

// Messages for the page, posted from any thread and delivered on the UI thread in the
// order they were posted. Call threads hold it, so it outlives a closed page; their
// messages are then dropped.
struct Dispatcher::Outbox : std::enable_shared_from_this<Outbox> {
  std::mutex mutex;
  std::vector<std::string> messages;
  bool scheduled = false;
  BridgeTransport* transport = nullptr;  // null once closed
  // Counted so that a caller can wait for what was posted before a moment.
  uint64_t posted = 0;
  uint64_t handed = 0;
  std::condition_variable progress;

  void post(std::string message) {
    BridgeTransport* to = nullptr;
    {
      std::lock_guard lock(mutex);
      if (transport == nullptr) return;
      messages.push_back(std::move(message));
      ++posted;
      if (scheduled) return;
      scheduled = true;
      to = transport;
    }
    to->runOnUiThread([self = shared_from_this()] { self->flush(); });
  }

  // Whatever is posted while a batch is being delivered goes out with the next one.
  void flush() {
    for (;;) {
      std::vector<std::string> batch;
      BridgeTransport* to = nullptr;
      {
        std::lock_guard lock(mutex);
        if (messages.empty() || transport == nullptr) {
          messages.clear();
          scheduled = false;
          handed = posted;
          progress.notify_all();
          return;
        }
        batch.swap(messages);
        to = transport;
      }
      to->deliver(batch);
      std::lock_guard lock(mutex);
      handed += batch.size();
      progress.notify_all();
    }
  }

  void waitHanded() {
    std::unique_lock lock(mutex);
    const uint64_t target = posted;
    progress.wait(lock, [&] { return handed >= target || transport == nullptr; });
  }
};

namespace {

struct PageMessage {
  std::string kind;
  std::string_view id = "null";
  std::string name;
  std::string_view args;
  std::string url;
};

// A text member, or empty text when it is missing or not a string.
std::string textMember(std::string_view raw) {
  if (!jsontext::depthWithin(raw)) return {};
  json value = json::parse(raw, nullptr, false);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Reads the members of a page message; the arguments stay raw text. False when the
// message is not a JSON object.
bool readMessage(std::string_view text, PageMessage& out) {
  std::vector<std::pair<std::string_view, std::string_view>> members;
  if (!jsontext::splitObject(text, members)) return false;
  for (const auto& [rawKey, raw] : members) {
    const std::string key = textMember(rawKey);
    if (key == "kind") {
      out.kind = textMember(raw);
    } else if (key == "id") {
      // Sent back as it came, so it has to be JSON itself.
      if (jsontext::depthWithin(raw) && json::accept(raw)) out.id = raw;
    } else if (key == "name") {
      out.name = textMember(raw);
    } else if (key == "args") {
      out.args = raw;
    } else if (key == "url") {
      out.url = textMember(raw);
    }
  }
  return true;
}

std::string replyMessage(std::string_view id, const TextCallOutcome& outcome) {
  std::string reply;
  if (!outcome.ran) {
    reply.append("{\"id\":").append(id).append(",\"ok\":false,\"error\":").append(toJsonText(json(outcome.error)));
  } else {
    reply.reserve(outcome.text.size() + id.size() + 32);
    reply.append("{\"id\":").append(id).append(",\"ok\":true,\"result\":").append(outcome.text);
  }
  reply += '}';
  return reply;
}

TextCallOutcome runCall(App& app, const OperationTable& operations, const PageMessage& message,
                        const CallRights& rights) {
  std::vector<std::string_view> argTexts;
  // Each argument is parsed by a parser that recurses: deep nesting is refused first.
  if (!jsontext::depthWithin(message.args)) {
    return TextCallOutcome{false, {}, "arguments are nested deeper than " + std::to_string(jsontext::kMaxDepth) + " levels"};
  }
  if (!message.args.empty() && message.args != "null" && !jsontext::splitArray(message.args, argTexts)) {
    return TextCallOutcome{false, {}, "arguments must be a list"};
  }
  try {
    return operations.callText(app, message.name, argTexts, rights);
  } catch (const std::exception& e) {
    return TextCallOutcome{false, {}, e.what()};
  }
}

}  // namespace

Dispatcher::Dispatcher(App& app, const OperationTable& operations, BridgeTransport& transport)
    : app_(app), operations_(operations), transport_(transport), outbox_(std::make_shared<Outbox>()) {
  outbox_->transport = &transport;
  transport.dispatcher_ = this;
  app.startup(&transport);
}

Dispatcher::~Dispatcher() {
  close();
  transport_.dispatcher_ = nullptr;
}

void Dispatcher::close() {
  std::lock_guard lock(outbox_->mutex);
  outbox_->transport = nullptr;
  outbox_->messages.clear();
  outbox_->handed = outbox_->posted;
  outbox_->progress.notify_all();
}

void Dispatcher::post(std::string message) { outbox_->post(std::move(message)); }

void Dispatcher::waitDelivered() { outbox_->waitHanded(); }

void Dispatcher::receive(std::string message) { receive(std::move(message), unconfinedRights()); }

void Dispatcher::receive(std::string message, CallRights rights) {
  PageMessage read;
  if (!readMessage(message, read)) return;
  if (read.kind == "openURL") {
    transport_.openURL(read.url);
    return;
  }
  if ((!read.kind.empty() && read.kind != "call") || read.id == "null") return;
  // Each call on a thread of its own, so a long batch never holds up a stop.
  std::thread([outbox = outbox_, &app = app_, &operations = operations_, message = std::move(message),
               rights = std::move(rights)] {
    PageMessage call;
    readMessage(message, call);
    outbox->post(replyMessage(call.id, runCall(app, operations, call, rights)));
  }).detach();
}

std::string Dispatcher::answer(std::string_view message) { return answer(message, unconfinedRights()); }

std::string Dispatcher::answer(std::string_view message, const CallRights& rights) {
  PageMessage read;
  if (!readMessage(message, read) || (!read.kind.empty() && read.kind != "call") || read.name.empty()) {
    return replyMessage(read.id, TextCallOutcome{false, {}, "a call needs a name"});
  }
  return replyMessage(read.id, runCall(app_, operations_, read, rights));
}

TextCallOutcome Dispatcher::call(std::string_view name, const std::vector<std::string_view>& argTexts,
                                 const CallRights& rights) {
  try {
    return operations_.callText(app_, name, argTexts, rights);
  } catch (const std::exception& e) {
    return TextCallOutcome{false, {}, e.what()};
  }
}

}  // namespace corvane
