#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/operations.h"
#include "app/records.h"

// The cue list SaveSubtitle gets, decoded from its JSON text without building records.
namespace corvane::subcue {

// A cue list argument decoded from its JSON text without a json value in between,
// with the checks and messages of the record decoder.
struct EntryList : RawList {
  struct Span {
    size_t offset = 0;
    size_t size = 0;
  };
  // Members of a list of texts: a run in partSpans.
  struct Run {
    size_t first = 0;
    size_t count = 0;
  };
  // Where a field's value is kept: a number as it is, a text in pool.
  template <typename T>
  using Slot = std::conditional_t<std::is_same_v<T, int64_t>, int64_t,
                                  std::conditional_t<std::is_same_v<T, std::string>, Span, Run>>;
  template <typename Seq>
  struct SlotsOf;
  template <size_t... I>
  struct SlotsOf<std::index_sequence<I...>> {
    using type = std::tuple<
        Slot<FieldType<SubtitleEntry, std::tuple_element_t<I, std::remove_const_t<decltype(RecordFields<
                                                                       SubtitleEntry>::list)>>>>...>;
  };
  // One cue: a slot for each field of SubtitleEntry, in the order of its field list.
  using Entry = typename SlotsOf<std::make_index_sequence<kFieldCount<SubtitleEntry>>>::type;

  // All texts of all cues in one block: 100,000 cues are not 800,000 allocations.
  std::string pool;
  std::vector<Entry> entries;
  std::vector<Span> partSpans;

  std::string_view view(Span s) const { return std::string_view(pool).substr(s.offset, s.size); }
  template <auto Member>
  const auto& slot(const Entry& e) const {
    return std::get<fieldIndex<SubtitleEntry, Member>()>(e);
  }
  template <auto Member>
  std::string_view text(const Entry& e) const {
    return view(slot<Member>(e));
  }
  std::vector<SubtitleEntry> toEntries() const;
};
// Null when the text is not JSON.
std::unique_ptr<EntryList> parseEntryList(std::string_view text);

// SaveSubtitle for a decoded list.
bool saveEntryList(App& app, const std::string& sourcePath, const std::string& targetPath, const EntryList& list,
                   std::string_view encoding = {});

}  // namespace corvane::subcue
