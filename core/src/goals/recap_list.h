// The recap timeline: every recap that holds something, newest first, filtered by kind,
// searched by text and served in pages, each row with what the timeline shows (the
// period's label and span, the month it is filed under, its net P&L and trade count, the
// rating, a snippet of the text and whether it came from an older journal row). Reads the
// loaded goal inputs only.
#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/goals/inputs.h"

namespace quillmark::core::json {
class RepeatedKeys;
}

namespace quillmark::core::goals {

// What the timeline asks for. Every field is optional.
struct RecapQuery {
  std::optional<std::string> period{};   // "daily", "weekly", "monthly"; none, "" or "all": every kind
  std::optional<std::string> query{};    // search text; none or blank: no search
  std::uint64_t offset = 0;              // matching recaps to skip
  std::optional<std::uint64_t> limit{};  // rows wanted: none 30, 0 counts as 1, above 200 as 200
};

// Reads a query object (or its fields by position: period, query, offset, limit). Keys it
// does not know are skipped; a field given twice, a value of another type, a negative or
// fractional number are refused with the reader's text; a value that is no object or array
// fails naming "struct RecapQuery".
std::expected<RecapQuery, std::string> read_recap_query(const boost::json::value& v,
                                                        const json::RepeatedKeys* repeated = nullptr);

// The page, keys in this order: "rows", "total" (every match on all pages), "offset" (as
// asked, also beyond the total), "hasMore". Matching recaps are those that count as written,
// of the kind asked, whose text (or, failing that, the emotional state of an older journal
// row) holds the search text letter case aside, and whose key names a period of its kind;
// newest end first, at one end monthly before weekly before daily. Each row: "period",
// "periodKey", "label", "start", "end", "month" (of the end), "netPnl" and "trades" (of
// period_summary over the span), "rating", "snippet", "legacy".
// Fails with "Period must be daily, weekly or monthly" for any other kind filter.
Result<boost::json::object> build_recaps_page(const GoalInputs& inputs, const RecapQuery& query);

// build_recaps_page with the defaults when no query was given.
Result<boost::json::object> list_recaps_page(const GoalInputs& inputs, const std::optional<RecapQuery>& query);

}  // namespace quillmark::core::goals
