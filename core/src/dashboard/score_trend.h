// The two headline scores of the dashboard's view, the trading score and the discipline
// score, each as a whole number with its tier label and its 30-day trend copied from the
// score trends, in the one shape the score cards and pop-ups read.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

// {score, label, trend, last30, previous30, history}: the score and its tier label (null
// without a score), then the four trend members as `trend` holds them (null when it lacks
// one, or when there is no trend object).
void score_trend(json::Writer& out, std::optional<std::int64_t> score, const boost::json::value* trend);

// A discipline score as a whole number: halves away from zero, saturating at the ends of
// the 64-bit range; none for none or a non-finite score.
std::optional<std::int64_t> whole_discipline_score(std::optional<double> score);

// {trading, discipline}: the trading score's whole number and the discipline score, with
// the `trading` and `discipline` members of the score trends object.
void write_scores(json::Writer& out, std::optional<std::int64_t> trading_score, std::optional<double> discipline_score,
                  const boost::json::object& score_trends);

}  // namespace quillmark::core::dashboard
