/*
 * Checks a trading rule or an account's settings and writes them as upserts. Both entry points
 * read the settings row first, so a failed read is returned before any argument is checked. A rule
 * save then works out today's trading day, checks the rule, looks for existing versions of its
 * kind and only after that opens a transaction, in which it may delete, insert or do both. The
 * settings save is a single statement and opens no transaction.
 */
#include "core/rules/saving.h"

#include <algorithm>
#include <cmath>

#include "core/rules/json_forms.h"
#include "core/rules/storage.h"
#include "core/rules/trading_day_of.h"
#include "core/sql.h"

namespace quillmark::core {

namespace {

// As text it sorts before later dates in the same form, so a read ordered by effective date meets
// it first.
constexpr std::string_view kWholeHistory = "0000-01-01";
// Exclusive bound, shared by rule limits and the drawdown buffer.
constexpr double kMaxLimit = 1e13;

// Only these kinds may state their limit as a percent of the starting balance.
constexpr std::string_view kMoneyKinds[] = {"dailyLossLimit", "maxLossPerTrade", "maxDrawdown", "profitTarget"};
constexpr std::string_view kCountKinds[] = {"maxTradesPerDay", "lossStreak", "minimumTradingDays"};
constexpr std::string_view kDrawdownModes[] = {"static",         "trailing",
                                               "eodTrailing",    "trailingUntilBuffer",
                                               "trailingUntilBreakeven", "eodTrailingUntilBuffer"};
constexpr std::string_view kStages[] = {"none", "personal", "challenge", "verification", "funded"};

template <std::size_t N>
bool one_of(std::string_view s, const std::string_view (&list)[N]) {
  return std::ranges::find(list, s) != std::end(list);
}

bool positive_amount(double v) { return std::isfinite(v) && v > 0 && v < kMaxLimit; }

// Stops at the first failed check, so the order decides which message is returned. The kind must
// match before the other fields are judged by it.
Status check_rule(const Rule& rule, std::string_view kind) {
  if (rule.kind != kind) return invalid("Rule type does not match the selected account rule");
  const bool money = one_of(kind, kMoneyKinds);
  const bool count = one_of(kind, kCountKinds);
  const bool hours = kind == "tradingHours";
  if (!money && !count && !hours) return invalid("Unknown account rule type");
  if (rule.severity != "hard" && rule.severity != "soft" && rule.severity != "goal")
    return invalid("Unknown rule severity");
  const bool goal_kind = kind == "profitTarget" || kind == "minimumTradingDays";
  if (goal_kind && rule.severity != "goal") return invalid("Goal rules must use Goal severity");
  if (!goal_kind && rule.severity == "goal") return invalid("Only profit target and minimum trading days can be goals");
  // Trading hours are described by their windows alone, so their limit passes unchecked and is
  // stored as given.
  if (!hours) {
    if (!positive_amount(rule.limit)) return invalid("Rule limit must be a positive amount");
    // Whole numbers from 1 to 100000 pass, both ends included; 2.5 is refused because it differs
    // from its floor, 2.
    if (count && (rule.limit != std::floor(rule.limit) || rule.limit > 100000))
      return invalid("Count limits must be whole numbers");
  }
  if (rule.unit != "amount" && rule.unit != "percent") return invalid("Unknown rule unit");
  if (rule.unit == "percent") {
    if (!money) return invalid("This rule uses a count or time window, not a percentage");
    if (rule.limit > 1000) return invalid("Percentage limit is too large");
  }
  if (kind == "maxDrawdown" && !one_of(rule.mode, kDrawdownModes)) return invalid("Choose a drawdown mode");
  // The suffix picks out trailingUntilBuffer and eodTrailingUntilBuffer, the modes whose floor
  // adds the buffer. Zero is allowed and stops the floor at the starting balance.
  if (rule.mode.ends_with("UntilBuffer") && !(std::isfinite(rule.buffer) && rule.buffer >= 0 && rule.buffer < kMaxLimit))
    return invalid("The buffer must be zero or a positive amount");
  if (hours) {
    if (rule.windows.empty() || rule.windows.size() > 12) return invalid("Add between one and twelve trading windows");
    // Start and end need no particular order, because 22:00 to 02:00 is a valid window over
    // midnight.
    for (const auto& window : rule.windows) {
      if (auto start = parse_rule_time(window.start); !start) return fail(std::move(start.error()));
      if (auto end = parse_rule_time(window.end); !end) return fail(std::move(end.error()));
      if (window.start == window.end) return invalid("Trading windows cannot start and end at the same time");
    }
  }
  return {};
}

}  // namespace

Result<RuleVersion> store_account_rule(Database& db, std::string_view account_id, std::string_view kind,
                                       const std::optional<Rule>& rule, bool apply_all_history, const WallClock& now) {
  auto settings = read_account_rule_settings(db, account_id);
  if (!settings) return fail(std::move(settings.error()));
  // Uses the account's own day start so that a new version begins on a day boundary of its rules:
  // with a 17:00 start, a save at 18:00 on 5 March is dated 6 March.
  const std::string today = trading_day_of(now, settings->trading_day_start);
  if (account_id.size() > 200 || kind.size() > 40) return invalid("Invalid account rule");
  if (rule) {
    if (auto ok = check_rule(*rule, kind); !ok) return fail(std::move(ok.error()));
  }
  // Rows that record a removal count as well, so a kind already removed from some day still exists
  // here.
  auto exists = db.query_row(
      "SELECT EXISTS(SELECT 1 FROM account_rule_versions WHERE account_id=?1 AND rule_type=?2)",
      [](const Statement& row) { return row.column_int64(0) != 0; }, account_id, kind);
  if (!exists) return fail(std::move(exists.error()));
  if (!rule && !*exists) return invalid("Account rule does not exist");

  // Whole history: the kind's versions collapse into one from the first day (or, for a
  // removal, vanish); otherwise a version from today's trading day.
  const bool whole = apply_all_history || !*exists;
  RuleVersion out{std::string(kind), std::string(whole ? kWholeHistory : std::string_view(today)), rule};
  // The delete and the insert must take effect together; a delete committed alone would lose the
  // rule's history without its replacement.
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  if (whole) {
    if (auto gone = db.execute("DELETE FROM account_rule_versions WHERE account_id=?1 AND rule_type=?2", account_id,
                               kind);
        !gone)
      return fail(std::move(gone.error()));
  }
  // Removing the whole history needs no row, since the delete has done it. A dated removal does
  // need one, without a definition, to end the older version from that day.
  if (rule || !whole) {
    std::optional<std::string> definition;
    if (rule) definition = rule_to_json(*rule);
    // A second save on the same trading day replaces that day's version, so one day holds one
    // definition per kind.
    if (auto written = db.execute(
            "INSERT INTO account_rule_versions(account_id,rule_type,effective_from,definition) VALUES (?1,?2,?3,?4) "
            "ON CONFLICT(account_id,rule_type,effective_from) DO UPDATE SET definition=excluded.definition",
            account_id, kind, out.effective_from, definition);
        !written)
      return fail(std::move(written.error()));
  }
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  // After a whole-history removal this still describes the change, from 0000-01-01 and without a
  // definition, although no row remains.
  return out;
}

Result<AccountRuleSettings> store_account_rule_settings(Database& db, std::string_view account_id,
                                                        std::string_view trading_day_start, std::string_view stage) {
  // Read for its reset date, which the statement below leaves alone but the returned settings must
  // include.
  auto current = read_account_rule_settings(db, account_id);
  if (!current) return fail(std::move(current.error()));
  if (account_id.size() > 200) return invalid("Invalid account");
  // The parsed time is discarded; the text is stored as typed, so "9:30" is not padded.
  if (auto start = parse_rule_time(trading_day_start); !start) return fail(std::move(start.error()));
  if (!one_of(stage, kStages)) return invalid("Unknown account stage");
  if (auto written = db.execute(
          "INSERT INTO account_rule_settings(account_id,trading_day_start,stage) VALUES (?1,?2,?3) "
          "ON CONFLICT(account_id) DO UPDATE SET trading_day_start=excluded.trading_day_start,stage=excluded.stage",
          account_id, trading_day_start, stage);
      !written)
    return fail(std::move(written.error()));
  return AccountRuleSettings{std::string(trading_day_start), std::string(stage), std::move(current->reset_from)};
}

}  // namespace quillmark::core
