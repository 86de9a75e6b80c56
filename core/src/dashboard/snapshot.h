// The dashboard snapshot: the one JSON object that the page keeps as its current data and
// that nearly every screen draws from. From every trade, the journal, the strategies, the
// account balances and names, the tag lists, the session windows, the rule breaks and
// today's trading day it selects the trades of the account, strategies and period the
// trader picked, and writes, key after key: the analytics figures, the charts, the account
// list and balance, the calendar days, the scores and analyses, the filter echo and the
// workspace settings. Figures that are not computed yet are empty values of their type.
//
// The snapshot runs to a hundred megabytes for a long history, so it is streamed into its
// text once, each key with its final value; the selection refers to the loaded trades.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/dashboard/balance.h"
#include "core/dashboard/filter.h"
#include "core/dashboard/periods.h"
#include "core/error.h"
#include "core/goals/recaps.h"
#include "core/journal/tags.h"
#include "core/journal_rows.h"
#include "core/json.h"
#include "core/metrics/sessions.h"
#include "core/metrics/violation_index.h"
#include "core/model.h"

namespace quillmark::core {
class Database;
}

namespace quillmark::core::dashboard {

// Everything the snapshot is built from, loaded in this order.
struct DashboardInputs {
  // The workspace's single legacy starting balance, offered for an account without one;
  // none once it was assigned to an account or when there never was one.
  std::optional<json::SharedValue> balance_migration;
  std::vector<Trade> trades;                // every stored trade, with outcome and trading day
  std::vector<JournalEntry> journal_days;   // by date, notes from the daily recaps
  std::vector<goals::Recap> recaps;         // stored, then legacy ones from the journal
  std::vector<Strategy> strategies;         // saved order
  StartingBalances starting_balances;
  AccountNames account_names;               // every account row
  std::string account_id = "all";           // the account selection
  DashboardFilter filter;
  std::vector<journal::TagRecord> mistake_tags;
  std::vector<metrics::SessionWindow> session_windows;
  metrics::RuleViolationIndex rule_violations;  // of every trade
  Date today;                                   // today's trading day
  bool mindset_on = true;                       // the journal card's mindset switch
};

// What the caller adds while the snapshot is written: members of each `accounts` entry,
// and the keys after `filter`. Either may be empty.
struct SnapshotAdditions {
  AccountMembers account_members;
  std::function<void(json::Writer& out)> closing_keys;
  boost::json::array* insights = nullptr;  // when given, receives the `insights` list as data
};

// Builds the snapshot text of the inputs (the trades must stay alive during the call).
// Fails only with the validation error of a custom range ("Choose a end date for the
// custom range", ...). Pure: reads nothing else.
Result<std::string> build_dashboard_payload(const DashboardInputs& inputs, const SnapshotAdditions& additions = {});

// Loads the inputs for the account selection and filter (the default filter when none),
// today's trading day by `clock`; `settings` receives the workspace settings. The first
// failing read is returned.
Result<DashboardInputs> load_dashboard_inputs(Database& db, std::string_view account_id,
                                              const std::optional<DashboardFilter>& filter, const Clock& clock,
                                              boost::json::object& settings);

// The whole snapshot for the `dashboard` command: the inputs, the payload, each account's
// currency and file time zone, then the tag lists and the workspace settings as the last
// keys. Only reads; the caller holds the state lock. `insights`, when given, receives the
// snapshot's insight list as data.
Result<std::string> build_dashboard(Database& db, std::string_view account_id,
                                    const std::optional<DashboardFilter>& filter,
                                    const Clock& clock = default_clock(), boost::json::array* insights = nullptr);

}  // namespace quillmark::core::dashboard
