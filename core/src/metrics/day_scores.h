// What one trading day did to the 30-day discipline and trading scores: the window ending
// the day before against the window ending on the day, and how the day's trades answered
// the plan question. The journal shows it when a day is complete; the daily recap too.
#pragma once

#include <boost/json/fwd.hpp>

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace quillmark::core {
class Database;
}

namespace quillmark::core::metrics {

// {window: 30, discipline: {before, after}, trading: {before, after}, valuesBefore,
// valuesAfter, plan: {yes, partly, no}} for the day "YYYY-MM-DD" over the given trades (of
// every account), or null when the day does not read as a date. Loads the rule contexts,
// settings and strategies and evaluates the rules as of the default clock's local time;
// the first failing load is returned. The caller holds the state lock.
Result<boost::json::value> day_scores(Database& db, const std::vector<Trade>& trades, std::string_view day);

}  // namespace quillmark::core::metrics
