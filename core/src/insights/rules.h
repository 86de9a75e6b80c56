// The insight rules: short findings in plain words about the trader's habits, read from the
// figures the dashboard's analytics wrote (the trades of each day with their P&L and
// outcome, each day's net P&L and outcome, the emotional-state rows and the journal
// scores). Each finding names what costs or earns money (tilt trades, emotional states,
// entry ratings, keeping to the risk plan, setups, markets, the recent daily average,
// emotional trading after losing days, the psychology score) with its key figures in
// coloured spans and a strength that ranks it.
//
// Titles and bodies are HTML the page inserts as they are: every name taken from the data
// goes through escape_html, and nothing else from the data reaches them.
#pragma once

#include <boost/json/array.hpp>

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/metrics/analytics.h"

namespace quillmark::core::insights {

// The insights of the analytics rows and the calendar (day key -> net P&L), strongest
// first; equal strengths keep the order of the rules. Each element is the object {id,
// type, title, body, strength}, strength null when it is not finite. Empty when no trade
// has a P&L. Pure; never fails.
boost::json::array build_insights(const metrics::AnalyticsRows& rows, const std::map<std::string, double>& calendar);

// Wins x 100 / (wins + losses) of the rows, rounded half away from zero; breakeven and
// undecided rows are left out; 0 without a decided row.
double win_rate_of(std::span<const metrics::DayTradeRow* const> rows);

// The number as the findings write it: shortest digits that read back as it, no exponent,
// no ".0" on a whole value (50, 2.5, -12, 0.0000001).
std::string number_text(double x);

// "{x}%" in a green span when x >= 50, else (NaN too) in a red one.
std::string percent_span(double x);

// "+$1,234.50" in a green span when x >= 0 (negative zero too), else "-$..." in a red one.
std::string money_span(double x);

// `text` in a bold span coloured green or red.
std::string colour_span(bool green, std::string_view text);

// The text with & < > " ' written as entities, in that order.
std::string escape_html(std::string_view s);

// Appends the insight {id, type, title, body, strength}; a strength that is not finite is
// written as null.
void push_insight(boost::json::array& list, std::string_view id, std::string_view type, std::string_view title,
                  double strength, std::string_view body);

}  // namespace quillmark::core::insights
