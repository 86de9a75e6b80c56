/*
 * Decodes the JSON filter of a dashboard request into a DashboardFilter, and turns a range back
 * into its word. Decoding walks the members of the object and stops at the first one that fails,
 * handing the reader's error text up unchanged. Absent keys keep the defaults of the struct, and
 * null clears start, end and confluenceView. Dates stay plain text here, so a malformed one passes
 * this stage and is refused only when the period is resolved.
 */
#include "core/dashboard/filter.h"

#include <boost/json.hpp>

#include <array>
#include <utility>

#include "core/json.h"

namespace quillmark::core::dashboard {

namespace {

// One accepted spelling of a range. Two words may share a range, so reading and writing back are
// not exact inverses.
struct RangeWord {
  std::string_view word;
  DashboardRange range;
};
// In the order the refusal lists them; "threeMonths" is the long form of "3m".
constexpr std::array<RangeWord, 7> kRangeWords{{
    {"all", DashboardRange::All},
    {"day", DashboardRange::Day},
    {"week", DashboardRange::Week},
    {"month", DashboardRange::Month},
    {"3m", DashboardRange::ThreeMonths},
    {"threeMonths", DashboardRange::ThreeMonths},
    {"custom", DashboardRange::Custom},
}};

std::expected<DashboardRange, std::string> read_range(const boost::json::value& v) {
  auto word = json::read_string(v);
  if (!word) return std::unexpected(std::move(word.error()));
  for (const auto& r : kRangeWords) {
    if (r.word == *word) return r.range;
  }
  // The list is built from the same table that was searched, so a word added there also shows up
  // in the refusal.
  std::string text = "unknown variant `" + *word + "`, expected one of ";
  for (std::size_t i = 0; i < kRangeWords.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(kRangeWords[i].word) + "`";
  }
  return std::unexpected(std::move(text));
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const boost::json::value& v) {
  // The outer expected carries failure and the inner optional carries absence, so null is a
  // success that holds no text.
  if (v.is_null()) return std::optional<std::string>();
  auto text = json::read_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// An object with neither key still gives a view, with an empty strategy and no confluences.
std::expected<ConfluenceView, std::string> read_confluence_view(const boost::json::value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct ConfluenceView"));
  ConfluenceView view;
  for (const auto& member : v.get_object()) {
    if (member.key() == "strategy") {
      auto text = json::read_string(member.value());
      if (!text) return std::unexpected(std::move(text.error()));
      view.strategy = std::move(*text);
    } else if (member.key() == "confluences") {
      auto list = json::read_string_list(member.value());
      if (!list) return std::unexpected(std::move(list.error()));
      view.confluences = std::move(*list);
    }
  }
  return view;
}

}  // namespace

std::string_view range_word(DashboardRange range) {
  switch (range) {
    case DashboardRange::All: return "all";
    case DashboardRange::Day: return "day";
    case DashboardRange::Week: return "week";
    case DashboardRange::Month: return "month";
    case DashboardRange::ThreeMonths: return "3m";
    case DashboardRange::Custom: return "custom";
  }
  return "all";
}

std::expected<DashboardFilter, std::string> read_dashboard_filter(const boost::json::value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct DashboardFilter"));
  DashboardFilter filter;
  for (const auto& member : v.get_object()) {
    const auto& value = member.value();
    if (member.key() == "range") {
      auto range = read_range(value);
      if (!range) return std::unexpected(std::move(range.error()));
      filter.range = *range;
    } else if (member.key() == "start" || member.key() == "end") {
      // Null leaves the field without a date, just as omitting the key does.
      auto text = read_optional_text(value);
      if (!text) return std::unexpected(std::move(text.error()));
      (member.key() == "start" ? filter.start : filter.end) = std::move(*text);
    } else if (member.key() == "strategies") {
      auto list = json::read_string_list(value);
      if (!list) return std::unexpected(std::move(list.error()));
      filter.strategies = std::move(*list);
    } else if (member.key() == "confluenceView") {
      // Null must be caught before read_confluence_view, which refuses whatever is not an object.
      if (value.is_null()) {
        filter.confluence_view.reset();
        continue;
      }
      auto view = read_confluence_view(value);
      if (!view) return std::unexpected(std::move(view.error()));
      filter.confluence_view = std::move(*view);
    }
  }
  return filter;
}

}  // namespace quillmark::core::dashboard
