#include <cmath>
#include <cstdint>
#include <cstring>

#include "subtitle/readwrite.h"
#include "subtitle/scan.h"

namespace corvane::subcue {

namespace {

// What the reader does with a field's value: the kinds SubtitleEntry has.
enum class Kind : uint8_t { Number, Text, TextList };

template <typename T>
constexpr Kind kindOf() {
  static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, std::string> ||
                    std::is_same_v<T, std::vector<std::string>>,
                "a field kind the cue-list reader does not read");
  if constexpr (std::is_same_v<T, int64_t>) return Kind::Number;
  if constexpr (std::is_same_v<T, std::string>) return Kind::Text;
  return Kind::TextList;
}

// Fields in the order of the record's list, which is the order the record decoder
// reads them: the first one in error names the error.
constexpr size_t kCount = kFieldCount<SubtitleEntry>;
constexpr size_t kUnknown = kCount;
constexpr auto kFieldNames = fieldKeys<SubtitleEntry>();

struct FieldTraits {
  std::array<Kind, kCount> kind{};
  std::array<std::string_view, kCount> expected{};
};
constexpr FieldTraits kFields = [] {
  FieldTraits t;
  forEachField<SubtitleEntry>([&](const auto& field, auto i) {
    using T = FieldType<SubtitleEntry, std::remove_cvref_t<decltype(field)>>;
    t.kind[i] = kindOf<T>();
    t.expected[i] = expectedKind<T>();
  });
  return t;
}();

// Calls fn with the slot of field f in e.
template <typename F>
void withSlot(EntryList::Entry& e, size_t f, F&& fn) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((f == I ? (fn(std::get<I>(e)), 0) : 0), ...);
  }(std::make_index_sequence<kCount>{});
}

enum class State : uint8_t { Unset, Set, Wrong, WrongMember, Nul };

// Fills the entries straight from the parser's events, with exactly the checks of
// the record decoder: a missing key or null is the zero value, unknown keys are
// ignored, a key given twice counts with its last value, a value of the wrong kind
// is an error naming the first such member.
class EntrySax {
 public:
  explicit EntrySax(EntryList& list) : list_(list) {}

  bool null() {
    if (skip_ > 0) return true;
    if (depth_ == 0) {
      list_.shape = RawList::Shape::Null;
    } else if (depth_ == 1) {
      fail("expected a SubtitleEntry record");
    } else if (depth_ == 2) {
      reset(field_);
    } else if (depth_ == 3) {
      if (collecting()) addPart({});
    }
    return true;
  }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t v) {
    if (readingA(Kind::Number)) return setNumber(v);
    return scalar();
  }
  bool number_unsigned(json::number_unsigned_t v) {
    // Beyond the range of the field it is a number of the wrong kind, never cast.
    if (readingA(Kind::Number) && v <= static_cast<json::number_unsigned_t>(INT64_MAX)) {
      return setNumber(static_cast<int64_t>(v));
    }
    return scalar();
  }
  bool number_float(json::number_float_t d, const json::string_t&) {
    // A whole number written with a fraction part (5.0) still fits; only one inside
    // the field's range is converted.
    if (readingA(Kind::Number) && d >= -0x1p63 && d < 0x1p63 && d == std::trunc(d)) {
      return setNumber(static_cast<int64_t>(d));
    }
    return scalar();
  }
  bool string(json::string_t& v) {
    if (skip_ > 0) return true;
    // A NUL would cut the text short wherever it is handed on as a C string.
    if ((readingA(Kind::Text) || depth_ == 3) && v.find('\0') != std::string::npos) {
      if (depth_ == 2 || state_[field_] == State::Set) state_[field_] = State::Nul;
      return true;
    }
    if (readingA(Kind::Text)) {
      if (collecting()) {
        const EntryList::Span span = store(v);
        withSlot(*cur_, field_, [&](auto& slot) {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slot)>, EntryList::Span>) slot = span;
        });
        state_[field_] = State::Set;
      }
      return true;
    }
    if (depth_ == 3) {
      if (collecting()) addPart(store(v));
      return true;
    }
    return scalar();
  }
  bool binary(json::binary_t&) { return scalar(); }

  bool start_object(std::size_t) {
    if (skip_ > 0 || depth_ >= 2 || (depth_ == 0)) return enterSkipped(depth_ == 0);
    // depth 1: one entry
    depth_ = 2;
    // Filled where it stays; taken back out when it turns out wrong.
    if (collecting()) {
      cur_ = &list_.entries.emplace_back();
    } else {
      scratch_ = EntryList::Entry{};
      cur_ = &scratch_;
    }
    for (auto& s : state_) s = State::Unset;
    field_ = kUnknown;
    return true;
  }
  bool key(json::string_t& k) {
    if (skip_ > 0) return true;
    field_ = kUnknown;
    for (size_t f = 0; f < kCount; ++f) {
      if (k == kFieldNames[f]) {
        field_ = f;
        break;
      }
    }
    return true;
  }
  bool end_object() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    depth_ = 1;
    if (!collecting()) return true;
    for (size_t f = 0; f < kCount; ++f) {
      if (state_[f] == State::Wrong || state_[f] == State::WrongMember || state_[f] == State::Nul) {
        fail(message(f, state_[f]));
        list_.entries.pop_back();
        return true;
      }
    }
    return true;
  }
  bool start_array(std::size_t) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (depth_ == 0) {
      list_.shape = RawList::Shape::Array;
      depth_ = 1;
      return true;
    }
    if (readingA(Kind::TextList)) {
      depth_ = 3;
      if (collecting()) run() = {list_.partSpans.size(), 0};
      state_[field_] = State::Set;
      return true;
    }
    if (depth_ == 1) fail("expected a SubtitleEntry record");
    if (depth_ == 2) wrong(field_);
    if (depth_ == 3) wrongMember();
    ++skip_;
    return true;
  }
  bool end_array() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    depth_ = depth_ == 3 ? 2 : 0;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool collecting() const { return list_.decodeError.empty(); }

  void fail(std::string why) {
    if (collecting()) list_.decodeError = std::move(why);
  }

  static std::string nulMessage(size_t f) {
    return "key \"" + std::string(kFieldNames[f]) + "\": text holds a NUL character";
  }

  static std::string message(size_t f, State s) {
    if (s == State::Nul) return nulMessage(f);
    return wrongKindMessage(kFieldNames[f], s == State::WrongMember ? kExpectedTextMembers : kFields.expected[f]);
  }

  // True when the value now read is that of a known field of this kind.
  bool readingA(Kind kind) const {
    return skip_ == 0 && depth_ == 2 && field_ != kUnknown && kFields.kind[field_] == kind;
  }

  // The members of the list field now read.
  EntryList::Run& run() {
    EntryList::Run* out = nullptr;
    withSlot(*cur_, field_, [&](auto& slot) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slot)>, EntryList::Run>) out = &slot;
    });
    return *out;
  }

  EntryList::Span store(std::string_view v) {
    EntryList::Span span{list_.pool.size(), v.size()};
    list_.pool.append(v);
    return span;
  }

  // Members of one list are stored one after another.
  void addPart(EntryList::Span span) {
    list_.partSpans.push_back(span);
    ++run().count;
  }

  void reset(size_t f) {
    if (f == kUnknown) return;
    state_[f] = State::Unset;
    withSlot(*cur_, f, [](auto& slot) { slot = {}; });
  }

  void wrong(size_t f) {
    if (f != kUnknown) state_[f] = State::Wrong;
  }

  // A member of the list field now read is of another kind.
  void wrongMember() {
    if (state_[field_] == State::Set) state_[field_] = State::WrongMember;
  }

  bool setNumber(int64_t v) {
    withSlot(*cur_, field_, [&](auto& slot) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slot)>, int64_t>) slot = v;
    });
    state_[field_] = State::Set;
    return true;
  }

  // Any other scalar: fine where nothing is read, an error where a record or a
  // known field is expected.
  bool scalar() {
    if (skip_ > 0) return true;
    if (depth_ == 0) list_.shape = RawList::Shape::Other;
    if (depth_ == 1) fail("expected a SubtitleEntry record");
    if (depth_ == 2) wrong(field_);
    if (depth_ == 3) wrongMember();
    return true;
  }

  bool enterSkipped(bool topLevel) {
    if (skip_ == 0) {
      if (topLevel) {
        list_.shape = RawList::Shape::Other;
      } else if (depth_ == 2) {
        wrong(field_);
      } else if (depth_ == 3) {
        wrongMember();
      }
    }
    ++skip_;
    return true;
  }

  EntryList& list_;
  int depth_ = 0;  // 0 top, 1 in the list, 2 in an entry, 3 in a list field of it
  int skip_ = 0;   // levels of a value nobody reads
  size_t field_ = kUnknown;
  EntryList::Entry* cur_ = nullptr;
  EntryList::Entry scratch_;
  State state_[kCount] = {};
};

// A quick reader for the plain JSON a cue list usually is. It gives the general
// parser's events for what it takes, and gives up (false) on anything else: \u
// escapes, numbers other than short whole ones, invalid text, syntax errors. The
// general parser then reads the whole text again and has the last word.
class QuickReader {
 public:
  QuickReader(std::string_view text, EntrySax& sax) : p_(text.data()), end_(text.data() + text.size()), sax_(sax) {}

  bool run() {
    if (!value(0)) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  bool value(int depth) {
    skipSpace();
    if (p_ == end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '"':
        if (!string()) return false;
        return sax_.string(text_);
      case '{': return object(depth);
      case '[': return array(depth);
      case 't': return literal("true") && sax_.boolean(true);
      case 'f': return literal("false") && sax_.boolean(false);
      case 'n': return literal("null") && sax_.null();
      default: return number();
    }
  }

  bool number() {
    const bool negative = *p_ == '-';
    const char* q = negative ? p_ + 1 : p_;
    const char* digits = q;
    while (q < end_ && *q >= '0' && *q <= '9') ++q;
    const size_t n = static_cast<size_t>(q - digits);
    if (n == 0 || n > 18 || (n > 1 && *digits == '0')) return false;
    if (q < end_ && (*q == '.' || *q == 'e' || *q == 'E')) return false;
    int64_t v = 0;
    for (const char* d = digits; d < q; ++d) v = v * 10 + (*d - '0');
    p_ = q;
    if (negative) return v != 0 && sax_.number_integer(-v);  // "-0" is left to the general parser
    return sax_.number_unsigned(static_cast<json::number_unsigned_t>(v));
  }

  // Reads a string into text_; false on anything the quick reader does not take.
  bool string() {
    ++p_;
    text_.clear();
    const char* run = p_;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        text_.append(run, p_);
        ++p_;
        return true;
      }
      if (c >= 0x20 && c < 0x80 && c != '\\') {
        ++p_;
        continue;
      }
      if (c >= 0x80) {
        size_t len = 1;
        if (text::decodeAt(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0, &len) < 0) return false;
        p_ += len;
        continue;
      }
      if (c != '\\' || p_ + 1 >= end_) return false;  // control characters
      text_.append(run, p_);
      const char e = p_[1];
      if (e == '/') {
        text_ += '/';
      } else {
        const char raw = subtext::kJsonUnescaped[static_cast<unsigned char>(e)];
        if (raw == 0) return false;
        text_ += raw;
      }
      p_ += 2;
      run = p_;
    }
    return false;
  }

  // The members of an array or object up to close, each read by item; the opening
  // bracket is already read and announced.
  template <typename Item>
  bool members(char close, Item&& item) {
    skipSpace();
    if (p_ < end_ && *p_ == close) {
      ++p_;
      return true;
    }
    for (;;) {
      if (!item()) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != close) return false;
      ++p_;
      return true;
    }
  }

  bool array(int depth) {
    ++p_;
    return sax_.start_array(static_cast<size_t>(-1)) && members(']', [&] { return value(depth + 1); }) &&
           sax_.end_array();
  }

  bool object(int depth) {
    ++p_;
    auto member = [&] {
      skipSpace();
      if (p_ == end_ || *p_ != '"' || !string()) return false;
      if (!sax_.key(text_)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      return value(depth + 1);
    };
    return sax_.start_object(static_cast<size_t>(-1)) && members('}', member) && sax_.end_object();
  }

  const char* p_;
  const char* end_;
  EntrySax& sax_;
  std::string text_;
};

}  // namespace

std::vector<SubtitleEntry> EntryList::toEntries() const {
  std::vector<SubtitleEntry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    SubtitleEntry& r = out.emplace_back();
    forEachField<SubtitleEntry>([&](const auto& field, auto i) {
      auto& member = r.*field.member;
      const auto& slot = std::get<i>(e);
      using T = std::remove_cvref_t<decltype(member)>;
      if constexpr (std::is_same_v<T, int64_t>) {
        member = slot;
      } else if constexpr (std::is_same_v<T, std::string>) {
        member = view(slot);
      } else {
        for (size_t k = 0; k < slot.count; ++k) member.emplace_back(view(partSpans[slot.first + k]));
      }
    });
  }
  return out;
}

namespace {

// Room for what a list of this size may hold; decoded texts are never longer
// than the JSON text.
std::unique_ptr<EntryList> emptyList(std::string_view text) {
  auto list = std::make_unique<EntryList>();
  list->pool.reserve(text.size());
  adviseLarge(list->pool.data(), list->pool.capacity());
  list->entries.reserve(text.size() / 128 + 1);
  adviseLarge(list->entries.data(), list->entries.capacity() * sizeof(EntryList::Entry));
  list->partSpans.reserve(text.size() / 24 + 1);
  adviseLarge(list->partSpans.data(), list->partSpans.capacity() * sizeof(EntryList::Span));
  return list;
}

}  // namespace

std::unique_ptr<EntryList> parseEntryList(std::string_view text) {
  {
    auto list = emptyList(text);
    EntrySax sax(*list);
    if (QuickReader(text, sax).run()) {
      if (!list->decodeError.empty() || list->shape != RawList::Shape::Array) list->entries.clear();
      return list;
    }
  }
  auto list = emptyList(text);
  EntrySax sax(*list);
  if (!json::sax_parse(text, &sax)) return nullptr;
  if (!list->decodeError.empty() || list->shape != RawList::Shape::Array) list->entries.clear();
  return list;
}

}  // namespace corvane::subcue
