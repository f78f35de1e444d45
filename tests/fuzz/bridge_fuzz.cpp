// What crosses the bridge from the page: the dispatcher's message reading, the fast
// cue-list reader and the record decoders, on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/records.h"
#include "base/jsontext.h"
#include "subtitle/entrylist.h"

namespace {

// A host that goes nowhere; the table has one harmless operation per argument kind.
class Nowhere : public corvane::BridgeTransport {
 public:
  void deliver(const std::vector<std::string>&) override {}
};

const corvane::OperationTable& table() {
  static const corvane::OperationTable t = [] {
    using corvane::ArgKind;
    corvane::OperationTable ops;
    ops.add("Echo", {ArgKind::Text, ArgKind::Integer, ArgKind::Real, ArgKind::Boolean},
            [](corvane::App&, const corvane::CallArgs& a) { return corvane::json{a.text(0), a.integer(1)}; });
    ops.add("Options", {ArgKind::Record}, [](corvane::App&, const corvane::CallArgs& a) {
      return corvane::json(a.raw(0).get<corvane::ProcessOptions>().CRF);
    });
    ops.add("Entries", {ArgKind::List}, [](corvane::App&, const corvane::CallArgs& a) {
      return corvane::json(corvane::listFromJson<corvane::SubtitleEntry>(a.raw(0)).size());
    });
    return ops;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static corvane::App app;
  static Nowhere host;
  static corvane::Dispatcher dispatcher(app, table(), host);
  dispatcher.answer(text);
  const std::string call = std::string(R"({"id":1,"name":"Entries","args":[)") + std::string(text) + "]}";
  dispatcher.answer(call);
  dispatcher.answer(std::string(R"({"id":1,"name":"Options","args":[)") + std::string(text) + "]}");
  corvane::subcue::parseEntryList(text);
  std::vector<std::string_view> parts;
  corvane::jsontext::splitArray(text, parts);
  return 0;
}
