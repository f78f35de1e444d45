#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/pathgate.h"
#include "app/records.h"

namespace corvane {

// Kinds of positional arguments a bridge operation declares.
enum class ArgKind { Text, Integer, Real, Boolean, Record, List };

// Checked positional arguments of one call. Accessors assume the table has
// validated the kinds; a null argument reads as the zero value.
class CallArgs {
 public:
  explicit CallArgs(const json& args, const CallRights& rights = unconfinedRights()) : args_(args), rights_(rights) {}
  std::string text(size_t i) const;
  int64_t integer(size_t i) const;
  double real(size_t i) const;
  bool boolean(size_t i) const;
  const json& raw(size_t i) const { return args_.at(i); }
  // How many arguments the handler sees (left-out optional ones included, as null).
  size_t size() const { return args_.is_array() ? args_.size() : 0; }
  // An optional Text argument: empty when the call left it out or passed null.
  std::string textOr(size_t i) const { return i < size() ? text(i) : std::string(); }
  // What the host lets this call do, for the paths an operation meets while it runs
  // (names it makes, files it finds in a folder): judged by rights().admits.
  const CallRights& rights() const { return rights_; }

 private:
  const json& args_;
  const CallRights& rights_;
};

// How the host's rights limit an argument (or a field of a record argument).
enum class ArgRule {
  ReadPath,      // a file or folder the operation reads
  WritePath,     // a file or folder the operation writes (a folder: writes into it)
  WriteBeside,   // a file beside which the operation writes: its folder is written
  ExtraArgs,     // extra tool arguments: empty unless the rights allow them
  NameTemplate,  // an output name template: one name, no folder, unless the rights allow extra arguments
};

struct GuardedArg {
  GuardedArg(size_t arg, std::string field, ArgRule rule, std::string below = {},
             std::function<bool(const json& arg)> when = {})
      : arg(arg), field(std::move(field)), rule(rule), below(std::move(below)), when(std::move(when)) {}
  size_t arg;
  std::string field;  // the record field holding the value; empty: the argument itself
  ArgRule rule;
  std::string below;  // a path rule judges this name inside the given folder ("fonts")
  // When given, the guard holds only for a call whose argument it accepts.
  std::function<bool(const json& arg)> when;
};

// Outcome of a bridge call: either the operation ran and answered a JSON result,
// or the call could not be carried out (the operation did not run).
struct CallOutcome {
  bool ran = false;
  json result;
  std::string error;  // why the call failed, when !ran
};

using OperationHandler = std::function<json(App&, const CallArgs&)>;
// The same operation answering its result as JSON text directly, for results too
// large to build as a json value quickly (100,000 subtitle cues). Must give exactly
// the text toJsonText would give for the handler's result.
using TextHandler = std::function<std::string(App&, const CallArgs&)>;

// A List argument decoded by the operation itself straight from its JSON text, so
// that a very large list (100,000 subtitle cues) never becomes a json value.
struct RawList {
  enum class Shape { Null, Array, Other };
  virtual ~RawList() = default;
  Shape shape = Shape::Null;
  // Why a member could not be decoded (as a BridgeDecodeError would say); empty when all could.
  std::string decodeError;
};
// Decodes the text; null when it is not JSON.
using RawListParser = std::function<std::unique_ptr<RawList>(std::string_view text)>;
// The operation's text form taking its List argument already decoded.
using RawListHandler = std::function<std::string(App&, const CallArgs&, RawList&)>;

struct TextCallOutcome {
  bool ran = false;
  std::string text;   // the result as JSON text, when ran
  std::string error;  // why the call failed, when !ran
};

// The one table of bridge operations, shared by every host.
class OperationTable {
 public:
  void add(std::string name, std::vector<ArgKind> kinds, OperationHandler handler);
  // The last optionalTail arguments may be left out; they then read as null.
  void add(std::string name, std::vector<ArgKind> kinds, size_t optionalTail, OperationHandler handler);
  // Gives an operation added before a faster way to answer callText.
  void addTextForm(std::string_view name, TextHandler handler);

  // Lets callText hand argument listIndex (a List) to the operation as raw JSON text.
  void addRawListForm(std::string_view name, size_t listIndex, RawListParser parse, RawListHandler handler);
  // The argument a host may pass as raw text, when the operation takes one.
  std::optional<size_t> rawListIndex(std::string_view name) const;
  // Decodes the raw argument of the operation; null when the text is not JSON.
  std::unique_ptr<RawList> parseRawList(std::string_view name, std::string_view text) const;

  // Checks the argument count and kinds, then runs the operation. A call that does
  // not fit, or whose records cannot be decoded, fails without running it.
  CallOutcome call(App& app, std::string_view name, const json& args,
                   const CallRights& rights = unconfinedRights()) const;
  // As call, with each argument given as its JSON text and the result answered as JSON
  // text (toJsonText of the result). The bridge's way in: a list the operation decodes
  // itself and a large result never become json values.
  // Both judge the guarded arguments by the rights first: a refused one fails the call
  // with the refusal, before the operation runs.
  TextCallOutcome callText(App& app, std::string_view name, const std::vector<std::string_view>& argTexts,
                           const CallRights& rights = unconfinedRights()) const;

  // Declares which arguments of an operation added before are paths, and how they are
  // used, or are otherwise limited by the host's rights. An empty value is not judged
  // (a left-out optional path).
  void guard(std::string_view name, std::vector<GuardedArg> guards);
  const std::vector<GuardedArg>& guards(std::string_view name) const;
  // Judges a call's arguments by the rights; false with the refusal in error.
  bool admits(std::string_view name, const json& args, const CallRights& rights, std::string& error) const;

  bool has(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted
  // The declared argument kinds; empty for an unknown operation.
  std::vector<ArgKind> kinds(std::string_view name) const;

 private:
  struct Operation {
    std::vector<ArgKind> kinds;
    size_t optionalTail = 0;
    OperationHandler handler;
    TextHandler textHandler;
    std::optional<size_t> rawIndex;
    RawListParser rawParse;
    RawListHandler rawHandler;
    std::vector<GuardedArg> guards;
  };
  // The operation when the call fits its declaration; otherwise null and the error.
  const Operation* check(std::string_view name, const json& args, std::string& error) const;
  std::map<std::string, Operation, std::less<>> ops_;
};

}  // namespace corvane
