/*
 * Keeps a table of named operations and carries each call from untyped JSON to its handler. A call
 * passes check (name, argument count, kinds, NUL characters), then admits (the guards against the
 * caller's rights), and reaches the handler through runGuarded, which turns decoding failures into
 * an error text. callText takes the same steps from JSON texts; it can leave one list to the
 * operation's own parser and let a text handler write the answer. Text forms, raw list forms and
 * guards attach to an entry that already exists, so add has to come first; for an unknown name
 * they change nothing.
 */
#include "app/operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/jsontext.h"
#include "base/paths.h"

namespace corvane {

namespace {

const char* kindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::Integer: return "integer";
    case ArgKind::Real: return "real";
    case ArgKind::Boolean: return "boolean";
    case ArgKind::Record: return "record";
    case ArgKind::List: return "list";
  }
  return "?";
}

// The unsigned test comes first because is_number_integer is also true for unsigned values, and
// would let through one above INT64_MAX.
bool isWholeNumber(const json& v) {
  // Beyond int64 it would have to be cast; such a number is refused.
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
  if (v.is_number_integer()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  // The bound lies just under 2^63 (about 9.223e18), so the cast in CallArgs::integer cannot
  // overflow. 3.0 passes; 3.5, NaN and infinity do not.
  return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
}

// null stands for the zero value of any kind, as when a record key is null.
bool fits(const json& v, ArgKind kind) {
  if (v.is_null()) return true;
  switch (kind) {
    case ArgKind::Text: return v.is_string();
    case ArgKind::Integer: return isWholeNumber(v);
    case ArgKind::Real: return v.is_number();
    case ArgKind::Boolean: return v.is_boolean();
    case ArgKind::Record: return v.is_object();
    case ArgKind::List: return v.is_array();
  }
  return false;
}

// True when a string anywhere in v holds a NUL: such a path or text would be cut short
// where it is handed on as a C string ("out/c.srt\0.bak" would write out/c.srt).
bool holdsNul(const json& v) {
  // An explicit stack instead of recursion, so deep nesting costs heap and not call stack. The
  // pointers lead into v, which stays unchanged during the walk.
  std::vector<const json*> pending{&v};
  while (!pending.empty()) {
    const json* at = pending.back();
    pending.pop_back();
    if (at->is_string()) {
      if (at->get_ref<const std::string&>().find('\0') != std::string::npos) return true;
    } else if (at->is_array()) {
      for (const auto& member : *at) pending.push_back(&member);
    } else if (at->is_object()) {
      for (const auto& [key, member] : at->items()) {
        // Keys count as well as values: a record may use its keys as names.
        if (key.find('\0') != std::string::npos) return true;
        pending.push_back(&member);
      }
    }
  }
  return false;
}

// i counts from 0, the message from 1.
std::string tooDeepMessage(std::string_view name, size_t i) {
  return std::string(name) + ": argument " + std::to_string(i + 1) + " is nested deeper than " +
         std::to_string(jsontext::kMaxDepth) + " levels";
}

// Runs a handler; a record that cannot be decoded fails the call instead of running on.
template <typename Outcome, typename Run>
void runGuarded(std::string_view name, Outcome& out, Run&& run) {
  try {
    run();
    // Reached only when run returned; after a throw ran stays false and error says why. Exceptions
    // of other types pass on to the caller.
    out.ran = true;
  } catch (const BridgeDecodeError& e) {
    out.error = std::string(name) + ": " + e.what();
  } catch (const json::exception& e) {
    out.error = std::string(name) + ": " + e.what();
  }
}

bool hasNonBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

// The value a guard looks at: a text argument or a text field of a record argument;
// null when the call does not give one.
const std::string* guardedText(const json& args, const GuardedArg& guard) {
  // A guard may name an optional argument that the call left out; it then has nothing to judge.
  if (!args.is_array() || guard.arg >= args.size()) return nullptr;
  const json* value = &args[guard.arg];
  if (!guard.field.empty()) {
    if (!value->is_object()) return nullptr;
    auto it = value->find(guard.field);
    if (it == value->end()) return nullptr;
    value = &*it;
  }
  if (!value->is_string() || value->get_ref<const std::string&>().empty()) return nullptr;
  // Points into args, so it holds only while args lives unchanged.
  return &value->get_ref<const std::string&>();
}

}  // namespace

std::string CallArgs::text(size_t i) const {
  // at throws for an index past the list; that is a json::exception, so inside a handler
  // runGuarded reports it as a failed call.
  const json& v = args_.at(i);
  return v.is_string() ? v.get<std::string>() : std::string();
}

int64_t CallArgs::integer(size_t i) const {
  const json& v = args_.at(i);
  if (v.is_number_integer()) return v.get<int64_t>();
  // Exact for checked arguments: isWholeNumber admits only floats without a fraction, such as 3.0,
  // and within the range of int64.
  if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
  return 0;
}

double CallArgs::real(size_t i) const {
  const json& v = args_.at(i);
  return v.is_number() ? v.get<double>() : 0.0;
}

bool CallArgs::boolean(size_t i) const {
  const json& v = args_.at(i);
  return v.is_boolean() && v.get<bool>();
}

void OperationTable::add(std::string name, std::vector<ArgKind> kinds, OperationHandler handler) {
  add(std::move(name), std::move(kinds), 0, std::move(handler));
}

void OperationTable::add(std::string name, std::vector<ArgKind> kinds, size_t optionalTail, OperationHandler handler) {
  Operation op;
  // Clamped so that kinds.size() - optionalTail in check cannot wrap below zero. It must be worked
  // out before kinds is moved from on the next line.
  op.optionalTail = std::min(optionalTail, kinds.size());
  op.kinds = std::move(kinds);
  op.handler = std::move(handler);
  // Adding a name again replaces the whole entry, with its text form, raw list form and guards;
  // these have to be declared anew.
  ops_[std::move(name)] = std::move(op);
}

bool OperationTable::has(std::string_view name) const { return ops_.find(name) != ops_.end(); }

std::vector<ArgKind> OperationTable::kinds(std::string_view name) const {
  auto it = ops_.find(name);
  return it == ops_.end() ? std::vector<ArgKind>() : it->second.kinds;
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : ops_) out.push_back(name);
  return out;
}

void OperationTable::addTextForm(std::string_view name, TextHandler handler) {
  auto it = ops_.find(name);
  if (it != ops_.end()) it->second.textHandler = std::move(handler);
}

void OperationTable::addRawListForm(std::string_view name, size_t listIndex, RawListParser parse,
                                    RawListHandler handler) {
  auto it = ops_.find(name);
  if (it == ops_.end() || listIndex >= it->second.kinds.size() || it->second.kinds[listIndex] != ArgKind::List) return;
  it->second.rawIndex = listIndex;
  it->second.rawParse = std::move(parse);
  it->second.rawHandler = std::move(handler);
}

std::optional<size_t> OperationTable::rawListIndex(std::string_view name) const {
  auto it = ops_.find(name);
  if (it == ops_.end()) return std::nullopt;
  return it->second.rawIndex;
}

std::unique_ptr<RawList> OperationTable::parseRawList(std::string_view name, std::string_view text) const {
  auto it = ops_.find(name);
  // Null also stands for an unknown operation or one without a raw form; a caller that must tell
  // these from bad JSON asks rawListIndex first.
  if (it == ops_.end() || !it->second.rawParse) return nullptr;
  return it->second.rawParse(text);
}

const OperationTable::Operation* OperationTable::check(std::string_view name, const json& args,
                                                       std::string& error) const {
  auto it = ops_.find(name);
  if (it == ops_.end()) {
    error = "unknown operation: " + std::string(name);
    return nullptr;
  }
  if (!args.is_null() && !args.is_array()) {
    error = "arguments must be a list";
    return nullptr;
  }
  const auto& kinds = it->second.kinds;
  const size_t count = args.is_null() ? 0 : args.size();
  // With three kinds and an optionalTail of 1, least is 2: two or three arguments pass, and one
  // argument fails with "expected 2-3 argument(s), got 1".
  const size_t least = kinds.size() - it->second.optionalTail;
  if (count < least || count > kinds.size()) {
    const std::string expected =
        least == kinds.size() ? std::to_string(kinds.size()) : std::to_string(least) + "-" + std::to_string(kinds.size());
    error = std::string(name) + ": expected " + expected + " argument(s), got " + std::to_string(count);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!fits(args[i], kinds[i])) {
      error = std::string(name) + ": argument " + std::to_string(i + 1) + " must be " + kindName(kinds[i]);
      return nullptr;
    }
    if (holdsNul(args[i])) {
      error = std::string(name) + ": argument " + std::to_string(i + 1) + " holds a NUL character";
      return nullptr;
    }
  }
  // Points into ops_. A std::map leaves its elements in place when others are added, so the
  // pointer holds until this entry is removed or the table goes.
  return &it->second;
}

void OperationTable::guard(std::string_view name, std::vector<GuardedArg> guards) {
  auto it = ops_.find(name);
  if (it != ops_.end()) it->second.guards = std::move(guards);
}

const std::vector<GuardedArg>& OperationTable::guards(std::string_view name) const {
  // Lives for the whole program, so an unknown name can be answered by reference too.
  static const std::vector<GuardedArg> none;
  auto it = ops_.find(name);
  return it == ops_.end() ? none : it->second.guards;
}

bool OperationTable::admits(std::string_view name, const json& args, const CallRights& rights,
                            std::string& error) const {
  for (const GuardedArg& guard : guards(name)) {
    const std::string* text = guardedText(args, guard);
    // when receives the whole argument, not the guarded field. The text is looked up first, which
    // proves that args[guard.arg] exists.
    if (text == nullptr || (guard.when && !guard.when(args[guard.arg]))) continue;
    switch (guard.rule) {
      case ArgRule::ReadPath:
      case ArgRule::WritePath: {
        const std::string path = guard.below.empty() ? *text : joinPath(*text, guard.below);
        const auto access = guard.rule == ArgRule::ReadPath ? PathAccess::Read : PathAccess::Write;
        if (!rights.admits(path, access, &error)) return false;
        break;
      }
      case ArgRule::WriteBeside: {
        // A relative name has no folder to judge: the gate refuses it as it is.
        const std::string folder = text->front() == '/' ? dirName(*text) : *text;
        if (!rights.admits(folder, PathAccess::Write, &error)) return false;
        break;
      }
      case ArgRule::ExtraArgs:
        // Blank text adds no argument, so it passes even without the right.
        if (!rights.mayUseExtraArgs && hasNonBlank(*text)) {
          error = "此服务器不允许额外的 ffmpeg 参数";
          return false;
        }
        break;
      case ArgRule::NameTemplate:
        // A backslash counts as a folder separator too: "subs/name" and "subs\name" are refused,
        // "name" passes.
        if (!rights.mayUseExtraArgs && text->find_first_of("/\\") != std::string::npos) {
          error = "输出文件名模板不能指向其他文件夹：" + *text;
          return false;
        }
        break;
    }
  }
  return true;
}

CallOutcome OperationTable::call(App& app, std::string_view name, const json& args, const CallRights& rights) const {
  CallOutcome out;
  const Operation* op = check(name, args, out.error);
  if (op == nullptr) return out;
  // Runs after check, so the guards see arguments of the declared kinds. The first refusal ends
  // the call before the handler has done anything.
  if (!admits(name, args, rights, out.error)) return out;
  // CallArgs keeps a reference to its list, so empty and padded must outlive the handler's run.
  const json empty = json::array();
  const json& given = args.is_null() ? empty : args;
  // Left-out optional arguments read as null; the list is copied only then.
  json padded;
  if (given.size() < op->kinds.size()) {
    // For kinds {Text, Integer} with the last optional, ["a"] becomes ["a", null], and integer(1)
    // reads 0.
    padded = given;
    while (padded.size() < op->kinds.size()) padded.push_back(nullptr);
  }
  const json& list = padded.is_null() ? given : padded;
  runGuarded(name, out, [&] { out.result = op->handler(app, CallArgs(list, rights)); });
  return out;
}

TextCallOutcome OperationTable::callText(App& app, std::string_view name,
                                         const std::vector<std::string_view>& argTexts,
                                         const CallRights& rights) const {
  TextCallOutcome out;
  auto it = ops_.find(name);
  // An unknown name does not fail here; check reports it once the texts are parsed, so a text that
  // is too deep or not JSON is reported first.
  const Operation* known = it == ops_.end() ? nullptr : &it->second;
  json args = json::array();
  std::unique_ptr<RawList> list;
  for (size_t i = 0; i < argTexts.size(); ++i) {
    // Judged on the text itself, before a parser builds anything from it.
    if (!jsontext::depthWithin(argTexts[i])) {
      out.error = tooDeepMessage(name, i);
      return out;
    }
    if (known != nullptr && known->rawIndex == i && i < known->kinds.size()) {
      list = known->rawParse(argTexts[i]);
      if (list == nullptr) {
        out.error = std::string(name) + ": argument " + std::to_string(i + 1) + " is not JSON";
        return out;
      }
      // The kind check sees a stand-in of the list's shape.
      switch (list->shape) {
        // null passes as a left-out list would, since fits accepts null for every kind.
        case RawList::Shape::Null: args.push_back(nullptr); break;
        case RawList::Shape::Array: args.push_back(json::array()); break;
        // false is not an array, so check refuses it with the usual "must be list" message.
        case RawList::Shape::Other: args.push_back(false); break;
      }
      continue;
    }
    // With exceptions switched off, a bad text gives a discarded value instead of a throw.
    json value = json::parse(argTexts[i], nullptr, false);
    if (value.is_discarded()) {
      out.error = std::string(name) + ": argument " + std::to_string(i + 1) + " is not JSON";
      return out;
    }
    args.push_back(std::move(value));
  }
  // Checked before the padding below, so a wrong count reports the number of texts given and a
  // missing required argument is not hidden by a null.
  const Operation* op = check(name, args, out.error);
  if (op == nullptr) return out;
  while (args.size() < op->kinds.size()) args.push_back(nullptr);
  if (!admits(name, args, rights, out.error)) return out;
  if (list != nullptr) {
    // Held back until here so that a wrong count, a wrong kind or a refusal by the rights is
    // reported before a member that could not be decoded.
    if (!list->decodeError.empty()) {
      out.error = std::string(name) + ": " + list->decodeError;
      return out;
    }
    runGuarded(name, out, [&] { out.text = op->rawHandler(app, CallArgs(args, rights), *list); });
    return out;
  }
  runGuarded(name, out, [&] {
    out.text = op->textHandler ? op->textHandler(app, CallArgs(args, rights))
                                   : toJsonText(op->handler(app, CallArgs(args, rights)));
  });
  return out;
}

}  // namespace corvane
