/*
 * Writes the two headline score objects straight into the caller's writer. write_scores rounds the
 * discipline score through whole_discipline_score, then passes both scores, each with its own
 * member of the trends object, to score_trend, which writes the same six keys in the same order
 * whatever is absent.
 */
#include "core/dashboard/score_trend.h"

#include <boost/json.hpp>

#include <cmath>

#include "core/json.h"
#include "core/metrics/trading_score.h"
#include "core/money.h"

namespace quillmark::core::dashboard {

void score_trend(json::Writer& out, std::optional<std::int64_t> score, const boost::json::value* trend) {
  // A trend that is present but not an object is treated like a missing one: its four members
  // become null.
  const boost::json::object* members = trend ? trend->if_object() : nullptr;
  out.begin_object();
  out.key("score");
  if (score) out.integer(*score);
  else out.null();
  out.key("label");
  if (score) out.string(metrics::score_label(*score));
  else out.null();
  for (const char* name : {"trend", "last30", "previous30", "history"}) {
    out.key(name);
    const boost::json::value* v = members ? members->if_contains(name) : nullptr;
    if (v) out.value(*v);
    else out.null();
  }
  out.end_object();
}

std::optional<std::int64_t> whole_discipline_score(std::optional<double> score) {
  // Checked first because std::round passes NaN and infinities through; a finite 72.5 becomes 73.
  if (!score || !std::isfinite(*score)) return std::nullopt;
  return saturating_i64(std::round(*score));
}

void write_scores(json::Writer& out, std::optional<std::int64_t> trading_score, std::optional<double> discipline_score,
                  const boost::json::object& score_trends) {
  out.begin_object();
  out.key("trading");
  score_trend(out, trading_score, score_trends.if_contains("trading"));
  out.key("discipline");
  score_trend(out, whole_discipline_score(discipline_score), score_trends.if_contains("discipline"));
  out.end_object();
}

}  // namespace quillmark::core::dashboard
