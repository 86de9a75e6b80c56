// The layout of a new file (version 1) and the numbered steps that bring every file, old
// or new, to the current layout. A step never runs twice: each re-reads the version
// inside its own write transaction, so a file another process has just migrated is left
// alone.
#include "core/migrations.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/decimal.h"
#include "core/default_goals.h"
#include "core/json.h"

namespace quillmark::core {

namespace {

// ---- Table definitions ----------------------------------------------------------------
// Tables created by a step use CREATE TABLE IF NOT EXISTS: a table an early release left
// under the same name is kept as it is.

constexpr std::string_view kVersionOne = R"sql(
CREATE TABLE trades (
  row_index INTEGER PRIMARY KEY AUTOINCREMENT,
  date_time TEXT,
  symbol TEXT,
  side TEXT,
  quantity REAL,
  entry_price REAL,
  exit_price REAL,
  fees REAL,
  net_pnl REAL,
  setup TEXT,
  notes TEXT,
  emotional_state TEXT,
  thesis TEXT,
  entry_thesis TEXT,
  exit_thesis TEXT,
  execution TEXT,
  entry_quality REAL,
  exit_quality REAL,
  risk_followed INTEGER,
  confluences TEXT,
  trade_id TEXT,
  import_batch TEXT,
  account_id TEXT,
  entry_time TEXT,
  exit_time TEXT,
  symbol_raw TEXT,
  multiplier REAL,
  currency TEXT,
  gross_pnl REAL,
  commission REAL,
  swap REAL,
  ticket TEXT,
  session TEXT,
  flags TEXT,
  pnl_source TEXT,
  fills TEXT,
  screenshot TEXT
);
CREATE INDEX trades_batch ON trades(import_batch);
CREATE INDEX trades_date ON trades(entry_time, date_time);
CREATE INDEX trades_ticket ON trades(account_id, ticket);
CREATE TABLE accounts (
  account_id TEXT PRIMARY KEY,
  name TEXT,
  broker TEXT,
  file_timezone TEXT,
  date_kind TEXT,
  number_format TEXT,
  default_currency TEXT,
  commissions TEXT,
  symbol_mappings TEXT,
  column_mapping TEXT,
  created TEXT
);
CREATE TABLE journal (
  date TEXT PRIMARY KEY,
  daily_notes TEXT NOT NULL,
  emotional_state TEXT NOT NULL
);
CREATE TABLE strategies (
  name TEXT PRIMARY KEY,
  lookup_name TEXT UNIQUE NOT NULL,
  description TEXT NOT NULL,
  confluences TEXT NOT NULL,
  color TEXT NOT NULL,
  created TEXT NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE import_previews (
  id TEXT PRIMARY KEY,
  payload TEXT NOT NULL,
  created TEXT NOT NULL
);
CREATE TABLE import_receipts (
  preview_id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL,
  result TEXT NOT NULL
);
INSERT INTO sqlite_sequence(name, seq) VALUES ('trades', 1);
PRAGMA user_version=1;
)sql";

// Created by step 18 and again by the rebuild of step 22, so both give the same layout.
constexpr std::string_view kShowcaseCardsColumns = R"sql(showcase_cards (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('trade','lesson','daily','weekly','monthly')),
  style TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL,
  settings TEXT NOT NULL DEFAULT '{}',
  note TEXT NOT NULL DEFAULT '',
  pinned INTEGER NOT NULL DEFAULT 0,
  auto INTEGER NOT NULL DEFAULT 0,
  removed INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL
);)sql";

// ---- Helpers --------------------------------------------------------------------------

Status set_version(Database& db, int version) {
  return db.execute_batch("PRAGMA user_version=" + std::to_string(version) + ";");
}

Result<bool> probe(Database& db, std::string_view sql) {
  // The query must give a number in its first column; the callers use SELECT EXISTS, which yields
  // one row holding 0 or 1 even when nothing matches.
  return db.query_row(sql, [](const Statement& row) { return row.column_int64(0) != 0; });
}

std::string now_utc() { return rfc3339_utc(default_clock().now()); }

// Runs the statements of a step body and then sets the version, stopping at the first error.
Status batch_and_version(Database& db, std::string_view sql, int version) {
  // The version is raised only after the whole batch has run, so a step that stops early never
  // leaves its number behind.
  if (auto s = db.execute_batch(sql); !s) return s;
  return set_version(db, version);
}

// The workspace-wide balance early releases kept under "startingBalance": a JSON number,
// or a JSON string holding one.
std::optional<double> legacy_balance(std::string_view text) {
  auto v = json::parse_text(text);
  if (!v) return std::nullopt;
  // A whole number such as 5000 is held as int64, one beyond the int64 range as uint64, and 5000.5
  // as double, so all three forms are tried before text.
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  if (v->is_double()) return v->get_double();
  if (v->is_string()) {
    const auto& s = v->get_string();
    return parse_decimal_text(std::string_view(s.data(), s.size()));
  }
  // Valid JSON of another type (null, a boolean, an array or an object) counts as no balance, just
  // like text that does not parse.
  return std::nullopt;
}

// ---- Step bodies ----------------------------------------------------------------------

// The legacy workspace balance goes to the one account that exists, if there is exactly
// one; either way a record of what was found is kept for the accounts screen.
Status step_2(Database& db, bool) {
  // The CHECK on starting_balance is why the value is tested for being above zero before it is
  // inserted further down.
  if (auto s = db.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS account_balances (
  account_id TEXT PRIMARY KEY,
  starting_balance REAL NOT NULL CHECK (starting_balance > 0),
  updated TEXT NOT NULL
);)sql");
      !s)
    return s;

  // `key` is the primary key of settings, so the list has at most one value. An empty list means
  // there is no old balance, and the step then only creates the table and sets the version.
  auto values = db.query_list("SELECT value FROM settings WHERE key=?1",
                              [](const Statement& row) { return std::string(row.column_text(0)); },
                              "startingBalance");
  if (!values) return fail(std::move(values.error()));
  std::optional<double> balance;
  if (!values->empty()) balance = legacy_balance(values->front());
  // Values outside this range are dropped and the step still succeeds: 0, negative amounts,
  // infinities and 1e13 itself write neither a balance nor a record, while 9999999999999 is
  // accepted.
  if (balance && std::isfinite(*balance) && *balance > 0 && *balance < 1e13) {
    // UNION removes duplicates within and across both tables. Trades without an account count as
    // the id '', so one such trade beside a single account 'A' gives two ids and the balance is
    // not assigned; if all trades lack an account and accounts is empty, the one id is ''.
    auto ids = db.query_list("SELECT COALESCE(account_id,'') FROM trades UNION SELECT account_id FROM accounts",
                             [](const Statement& row) -> Result<std::string> {
                               auto id = row.read_text(0);
                               if (!id) return fail(std::move(id.error()));
                               return std::string(*id);
                             });
    if (!ids) return fail(std::move(ids.error()));
    std::optional<std::string> assigned;
    if (ids->size() == 1) {
      assigned = ids->front();
      // The table may already have existed with a row for this account; OR IGNORE keeps that
      // balance instead of overwriting it. The values are matched by position, so their order must
      // follow the columns of the CREATE TABLE above.
      if (auto r = db.execute("INSERT OR IGNORE INTO account_balances VALUES (?1,?2,?3)", *assigned, *balance, now_utc());
          !r)
        return fail(std::move(r.error()));
    }
    std::string record;
    // With a balance of 5000 and two accounts, the record holds legacyBalance 5000, assignedTo
    // null and accountCount 2. With no account at all, assignedTo is also null and accountCount is
    // 0.
    json::Writer w(record);
    w.begin_object().key("legacyBalance").number(*balance).key("assignedTo");
    if (assigned) w.string(*assigned);
    else w.null();
    w.key("accountCount").integer(static_cast<std::int64_t>(ids->size())).end_object();
    // A record that is already there is kept. The "startingBalance" row is left in settings, so
    // this step does not destroy the original value.
    if (auto r = db.execute("INSERT OR IGNORE INTO settings VALUES (?1,?2)", "startingBalanceMigration", record); !r)
      return fail(std::move(r.error()));
  }
  return set_version(db, 2);
}

// Deleting a trade removes its screenshot rows only on connections where SQLite's foreign keys are
// switched on. The index is needed because SQLite does not index a referencing column by itself,
// and each such delete would otherwise scan the table.
Status step_3(Database& db, bool) {
  return batch_and_version(db, R"sql(
CREATE TABLE IF NOT EXISTS trade_screenshots (
  id TEXT PRIMARY KEY,
  row_index INTEGER NOT NULL REFERENCES trades(row_index) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  thumb_name TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  caption TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS trade_screenshots_row ON trade_screenshots(row_index);
)sql", 3);
}

// SQLite accepts a new NOT NULL column only with a non-null default; existing trades then read as
// '' or '[]'. ADD COLUMN has no IF NOT EXISTS, so running this body twice would fail, and the
// version check in run_step is what prevents that.
Status step_4(Database& db, bool) {
  return batch_and_version(db, R"sql(
ALTER TABLE trades ADD COLUMN plan_followed TEXT NOT NULL DEFAULT '';
ALTER TABLE trades ADD COLUMN mistakes TEXT NOT NULL DEFAULT '[]';
ALTER TABLE trades ADD COLUMN mindset TEXT NOT NULL DEFAULT '';
CREATE TABLE IF NOT EXISTS journal_tags (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL
);
)sql", 4);
}

// The three-part key allows one definition per account, rule type and starting date, so a change
// from a later date is a new row beside the old one. `definition` may be NULL, unlike the key
// columns.
Status step_5(Database& db, bool) {
  return batch_and_version(db, R"sql(
CREATE TABLE IF NOT EXISTS account_rule_versions (
  account_id TEXT NOT NULL,
  rule_type TEXT NOT NULL,
  effective_from TEXT NOT NULL,
  definition TEXT,
  PRIMARY KEY (account_id, rule_type, effective_from)
);
CREATE TABLE IF NOT EXISTS account_rule_settings (
  account_id TEXT PRIMARY KEY,
  trading_day_start TEXT NOT NULL DEFAULT '00:00',
  stage TEXT NOT NULL DEFAULT 'none'
);
)sql", 5);
}

// Goal tables, and the five default goals; the monthly review starts switched off.
Status step_6(Database& db, bool) {
  // A recap without a rating is allowed: a CHECK rejects a row only when its condition is false,
  // and for NULL the result is NULL. The tables come first because the goals inserted below depend
  // on them.
  if (auto s = db.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS personal_goals (
  id TEXT PRIMARY KEY,
  period TEXT NOT NULL CHECK (period IN ('daily','weekly','monthly')),
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  position INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS goal_checks (
  goal_id TEXT NOT NULL REFERENCES personal_goals(id) ON DELETE CASCADE,
  period_key TEXT NOT NULL,
  done INTEGER NOT NULL,
  updated TEXT NOT NULL,
  PRIMARY KEY (goal_id, period_key)
);
CREATE TABLE IF NOT EXISTS personal_rules (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  archived INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS recaps (
  period TEXT NOT NULL CHECK (period IN ('daily','weekly','monthly')),
  period_key TEXT NOT NULL,
  rating INTEGER CHECK (rating BETWEEN 1 AND 5),
  went_well TEXT NOT NULL DEFAULT '',
  improve TEXT NOT NULL DEFAULT '',
  focus TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  rules_kept TEXT NOT NULL DEFAULT '{}',
  updated TEXT NOT NULL,
  PRIMARY KEY (period, period_key)
);
)sql");
      !s)
    return s;

  const std::string created = now_utc();
  std::map<std::string_view, std::int64_t> next_position;  // per period
  for (const auto& g : kDefaultGoals) {
    // A period seen for the first time starts at 0 because the map creates a zero entry, so goals
    // listed as daily, daily, weekly get positions 0, 1 and 0.
    std::int64_t position = next_position[g.period]++;
    // Step 8 switches this goal on again for a new workspace, so the value set here lasts only in
    // files that already existed.
    bool enabled = g.kind != "monthlyReview";
    // OR IGNORE leaves a goal whose id is already stored as it is, including its label and its
    // enabled flag.
    auto r = db.execute(
        "INSERT OR IGNORE INTO personal_goals(id,period,kind,label,enabled,position,created) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7)",
        g.id, g.period, g.kind, g.label, enabled, position, created);
    if (!r) return fail(std::move(r.error()));
  }
  return set_version(db, 6);
}

// "r-abc" -> "abc", "r-r-x" -> "x": the old rule ids carried the prefix, goal ids do not.
std::string goal_id_for_rule(std::string_view rule_id) {
  while (rule_id.starts_with("r-")) rule_id.remove_prefix(2);
  // Ids that differ only in leading "r-" give the same goal id: "abc", "r-abc" and "r-r-abc" all
  // become "g-rule-abc".
  return "g-rule-" + std::string(rule_id);
}

// A daily recap's record of rules kept: an object whose values are all booleans, or
// nothing when the text is anything else.
std::optional<std::map<std::string, bool>> rules_kept_of(std::string_view text) {
  auto v = json::parse_text(text);
  if (!v || !v->is_object()) return std::nullopt;
  std::map<std::string, bool> out;  // ascending key order
  for (const auto& kv : v->get_object()) {
    // One value of another type rejects the whole record: {"r-a":true,"r-b":1} gives nothing, not
    // just the tick for "r-a". An empty object is valid and gives an empty map.
    if (!kv.value().is_bool()) return std::nullopt;
    out[std::string(kv.key())] = kv.value().get_bool();
  }
  return out;
}

// Legacy personal rules become daily custom goals, and the rule ticks of daily recaps
// become checks of those goals.
Status migrate_personal_rules(Database& db) {
  // This runs before recap ticks are copied, so it clears only checks that were stored earlier. A
  // false tick in a recap is inserted afterwards and stays as a row with done=0.
  if (auto r = db.execute("DELETE FROM goal_checks WHERE done=0"); !r) return fail(std::move(r.error()));

  struct Rule {
    std::string id, label, created;
    std::int64_t enabled;
  };
  // The sort order decides the positions of the new goals; created and id settle ties, so the
  // result does not depend on how the rows are stored. Archived rules get no goal, and their ticks
  // are skipped later.
  auto rules = db.query_list(
      "SELECT id,label,enabled,created FROM personal_rules WHERE archived=0 ORDER BY position,created,id",
      [](const Statement& row) -> Result<Rule> {
        // Each text is copied into a string of its own, since SQLite may release a column's text
        // once the statement moves to the next row. A column that cannot be read ends the step.
        auto id = row.read_text(0);
        if (!id) return fail(id.error());
        auto label = row.read_text(1);
        if (!label) return fail(label.error());
        auto enabled = row.read_int64(2);
        if (!enabled) return fail(enabled.error());
        auto created = row.read_text(3);
        if (!created) return fail(created.error());
        // The struct's fields are in a different order from the query's columns: created comes
        // before enabled here, although it is read last.
        return Rule{std::string(*id), std::string(*label), std::string(*created), *enabled};
      });
  if (!rules) return fail(std::move(rules.error()));

  // New goals go after the existing daily ones: with positions 0 to 2 in use, the rules get 3, 4
  // and so on. MAX over no rows is NULL, which COALESCE turns into 0.
  auto first = db.query_row("SELECT COALESCE(MAX(position)+1,0) FROM personal_goals WHERE period='daily'",
                            [](const Statement& row) { return row.column_int64(0); });
  if (!first) return fail(std::move(first.error()));

  // Keyed by the rule id exactly as stored, prefix included, because the recaps name their rules
  // that way.
  std::map<std::string, std::string> goal_of_rule;
  for (std::size_t i = 0; i < rules->size(); ++i) {
    const Rule& rule = (*rules)[i];
    std::string goal_id = goal_id_for_rule(rule.id);
    auto r = db.execute(
        "INSERT OR IGNORE INTO personal_goals(id,period,kind,label,enabled,position,created) "
        "VALUES (?1,'daily','custom',?2,?3,?4,?5)",
        goal_id, rule.label, rule.enabled, *first + static_cast<std::int64_t>(i), rule.created);
    if (!r) return fail(std::move(r.error()));
    // Recorded even when the insert was ignored, so the ticks of this rule then go to the goal
    // that already has the id. The id is moved only now because the insert above still needed it.
    goal_of_rule[rule.id] = std::move(goal_id);
  }

  const std::string updated = now_utc();
  struct Recap {
    std::string period_key, rules_kept;
  };
  auto recaps = db.query_list("SELECT period_key,rules_kept FROM recaps WHERE period='daily'",
                              [](const Statement& row) -> Result<Recap> {
                                auto key = row.read_text(0);
                                if (!key) return fail(key.error());
                                auto kept = row.read_text(1);
                                if (!kept) return fail(kept.error());
                                return Recap{std::string(*key), std::string(*kept)};
                              });
  if (!recaps) return fail(std::move(recaps.error()));
  for (const auto& recap : *recaps) {
    auto kept = rules_kept_of(recap.rules_kept);
    // A recap whose record cannot be used is passed over rather than failing the step; the text in
    // the recap itself is not changed.
    if (!kept) continue;
    for (const auto& [rule_id, done] : *kept) {
      auto goal = goal_of_rule.find(rule_id);
      if (goal == goal_of_rule.end()) continue;  // archived or unknown rule
      // The goals were inserted first, so the reference to personal_goals holds. The key is goal
      // and day, and the first row wins: if "abc" and "r-abc" share a goal, the tick of "abc" is
      // kept because the map is walked in ascending order.
      auto r = db.execute("INSERT OR IGNORE INTO goal_checks(goal_id,period_key,done,updated) VALUES (?1,?2,?3,?4)",
                          goal->second, recap.period_key, done, updated);
      if (!r) return fail(std::move(r.error()));
    }
  }
  return {};
}

Status step_7(Database& db, bool) {
  if (auto s = migrate_personal_rules(db); !s) return s;
  return set_version(db, 7);
}

// Weights and dated versions for every goal; default goals deleted in early releases
// come back, switched on.
Status migrate_goal_versions(Database& db, bool fresh) {
  // Custom goals keep the column default of 2, and the UPDATE raises all other kinds to 3. It has
  // to run before the first versions are written below, since those copy the weight.
  if (auto s = db.execute_batch(R"sql(
ALTER TABLE personal_goals ADD COLUMN weight INTEGER NOT NULL DEFAULT 2 CHECK (weight BETWEEN 1 AND 3);
ALTER TABLE personal_goals ADD COLUMN suggestion TEXT;
ALTER TABLE personal_goals ADD COLUMN deleted TEXT;
CREATE TABLE IF NOT EXISTS goal_versions (
  goal_id TEXT NOT NULL REFERENCES personal_goals(id) ON DELETE CASCADE,
  effective_from TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  weight INTEGER NOT NULL CHECK (weight BETWEEN 1 AND 3),
  PRIMARY KEY (goal_id, effective_from)
);
UPDATE personal_goals SET weight=3 WHERE kind<>'custom';
)sql");
      !s)
    return s;
  // A new workspace starts with every default goal on; an existing one keeps its choice.
  if (fresh) {
    // Undoes the switched-off state from step 6. It must come before the insert into
    // goal_versions, which would otherwise record the goal as disabled from its first day.
    if (auto r = db.execute("UPDATE personal_goals SET enabled=1 WHERE id='auto-monthly-review'"); !r)
      return fail(std::move(r.error()));
  }
  // Gives each goal a first version that applies from its creation day: the first ten characters
  // of an RFC 3339 timestamp are the date. A version already stored for that goal and day is kept.
  if (auto r = db.execute("INSERT OR IGNORE INTO goal_versions(goal_id,effective_from,enabled,weight) "
                          "SELECT id,substr(created,1,10),enabled,weight FROM personal_goals");
      !r)
    return fail(std::move(r.error()));

  const std::string today = local_date(default_clock().now());
  for (const auto& g : kDefaultGoals) {
    auto count = db.query_row("SELECT COUNT(*) FROM personal_goals WHERE id=?1",
                              [](const Statement& row) { return row.column_int64(0); }, g.id);
    if (!count) return fail(std::move(count.error()));
    // Only default goals whose id is missing are added back. In a file that went through step 6
    // just before, they are all present and the loop inserts nothing.
    if (*count != 0) continue;
    auto position = db.query_row("SELECT COALESCE(MAX(position)+1,0) FROM personal_goals WHERE period=?1",
                                 [](const Statement& row) { return row.column_int64(0); }, g.period);
    if (!position) return fail(std::move(position.error()));
    // The goal goes to the end of its period. Weight 3 is written out because the UPDATE above has
    // already run and the column default would give 2.
    auto r = db.execute(
        "INSERT INTO personal_goals(id,period,kind,label,enabled,position,created,weight) "
        "VALUES (?1,?2,?3,?4,1,?5,?6,3)",
        g.id, g.period, g.kind, g.label, *position, now_utc());
    if (!r) return fail(std::move(r.error()));
    // The goal row has to exist before its version, which refers to it. This version starts today,
    // so the restored goal has none for earlier days.
    r = db.execute("INSERT INTO goal_versions(goal_id,effective_from,enabled,weight) VALUES (?1,?2,1,3)", g.id, today);
    if (!r) return fail(std::move(r.error()));
  }
  return {};
}

Status step_8(Database& db, bool fresh) {
  if (auto s = migrate_goal_versions(db, fresh); !s) return s;
  return set_version(db, 8);
}

// The column has no default, so recaps from before this step read NULL.
Status step_9(Database& db, bool) { return batch_and_version(db, "ALTER TABLE recaps ADD COLUMN written TEXT;", 9); }

// `initial_stop` and `target` stay NULL for older trades, which keeps "not recorded" apart from a
// price of 0. The two NOT NULL columns need their defaults for the rows already there.
Status step_10(Database& db, bool) {
  return batch_and_version(db, R"sql(
ALTER TABLE trades ADD COLUMN initial_stop REAL;
ALTER TABLE trades ADD COLUMN target REAL;
ALTER TABLE trades ADD COLUMN exit_reason TEXT NOT NULL DEFAULT '';
ALTER TABLE trades ADD COLUMN context TEXT NOT NULL DEFAULT '[]';
CREATE TABLE IF NOT EXISTS context_tags (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL
);
)sql", 10);
}

Status step_11(Database& db, bool) {
  return batch_and_version(db, R"sql(
CREATE TABLE IF NOT EXISTS exit_reason_tags (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL
);
)sql", 11);
}

Status step_12(Database& db, bool) {
  return batch_and_version(db, "ALTER TABLE recaps ADD COLUMN focus_check TEXT NOT NULL DEFAULT '';", 12);
}

// Some early releases added these columns out of turn; add each only when absent.
Status add_column_if_absent(Database& db, std::string_view probe_sql, std::string_view alter_sql, int version) {
  // SQLite has no ADD COLUMN IF NOT EXISTS, so the column list is looked up first. For a missing
  // table the lookup finds no column, the ALTER then fails, and the version stays as it was.
  auto present = probe(db, probe_sql);
  if (!present) return fail(std::move(present.error()));
  if (!*present) {
    if (auto s = db.execute_batch(alter_sql); !s) return s;
  }
  // Reached whether or not the column had to be added, so a file that already had it moves on as
  // well.
  return set_version(db, version);
}

Status step_13(Database& db, bool) {
  return add_column_if_absent(
      db, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('account_rule_settings') WHERE name='reset_from')",
      "ALTER TABLE account_rule_settings ADD COLUMN reset_from TEXT NOT NULL DEFAULT '';", 13);
}

// Unlike the columns of steps 13 and 15, this one may be NULL, and it is NULL for all trades
// already stored.
Status step_14(Database& db, bool) {
  return add_column_if_absent(db,
                              "SELECT EXISTS(SELECT 1 FROM pragma_table_info('trades') WHERE name='outcome_override')",
                              "ALTER TABLE trades ADD COLUMN outcome_override TEXT;", 14);
}

Status step_15(Database& db, bool) {
  return add_column_if_absent(db,
                              "SELECT EXISTS(SELECT 1 FROM pragma_table_info('strategies') WHERE name='examples')",
                              "ALTER TABLE strategies ADD COLUMN examples TEXT NOT NULL DEFAULT '[]';", 15);
}

// `pending_fills` holds one row per account and symbol. In `import_fill_ids` the key makes a fill
// id unique within an account, while two accounts may hold the same id.
Status step_16(Database& db, bool) {
  return batch_and_version(db, R"sql(
CREATE TABLE IF NOT EXISTS pending_fills (
  account_id TEXT NOT NULL,
  symbol TEXT NOT NULL,
  fills TEXT NOT NULL,
  batch_id TEXT,
  previous TEXT,
  PRIMARY KEY (account_id, symbol)
);
CREATE TABLE IF NOT EXISTS import_fill_ids (
  account_id TEXT NOT NULL,
  fill_id TEXT NOT NULL,
  batch_id TEXT NOT NULL,
  PRIMARY KEY (account_id, fill_id)
);
)sql", 16);
}

// Symbols are compared as upper-case text without surrounding spaces from here on.
Status step_17(Database& db, bool) {
  // " eurusd " becomes "EURUSD". The second condition avoids rewriting rows that already match.
  // SQLite's built-in UPPER changes ASCII letters only and TRIM removes spaces only, so tabs and
  // accented letters stay as they are.
  return batch_and_version(
      db,
      "UPDATE trades SET symbol=UPPER(TRIM(symbol)) WHERE symbol IS NOT NULL AND symbol<>UPPER(TRIM(symbol));", 17);
}

Status step_18(Database& db, bool) {
  // The shared text begins with the table name and ends with ");", so each user puts its own
  // CREATE TABLE in front: with IF NOT EXISTS here, without it in step 22.
  std::string sql = "CREATE TABLE IF NOT EXISTS ";
  sql += kShowcaseCardsColumns;
  sql += R"sql(
CREATE TABLE IF NOT EXISTS showcase_achievements (
  id TEXT PRIMARY KEY,
  unlocked TEXT NOT NULL,
  seen INTEGER NOT NULL DEFAULT 0
);
)sql";
  return batch_and_version(db, sql, 18);
}

Status step_19(Database& db, bool) {
  return batch_and_version(db, R"sql(
CREATE TABLE IF NOT EXISTS xp_events (
  key TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  xp INTEGER NOT NULL,
  date TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  shown INTEGER NOT NULL DEFAULT 0,
  awarded TEXT NOT NULL
);
)sql", 19);
}

// Changes nothing in the layout, but the number must still be passed, because each step is looked
// up by its number and the next one continues from it.
Status step_20(Database& db, bool) { return set_version(db, 20); }

// This does not use add_column_if_absent because that helper would set the version before the
// table is dropped; here both changes come before the version. Any rows in daily_plans are
// discarded.
Status step_21(Database& db, bool) {
  auto present = probe(db, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('trades') WHERE name='setup_grade')");
  if (!present) return fail(std::move(present.error()));
  if (!*present) {
    if (auto s = db.execute_batch("ALTER TABLE trades ADD COLUMN setup_grade TEXT NOT NULL DEFAULT '';"); !s) return s;
  }
  return batch_and_version(db, "DROP TABLE IF EXISTS daily_plans;", 21);
}

// Cards written by early releases are copied into a table with the current checks; a card
// that breaks them fails the step, which leaves the old table untouched. A file without
// the table gets it, so every workspace has the same layout from here on.
Status step_22(Database& db, bool) {
  auto present = probe(db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='showcase_cards')");
  if (!present) return fail(std::move(present.error()));
  std::string sql;
  if (*present) {
    // SQLite cannot change a CHECK on an existing table, so the table is rebuilt: the rename frees
    // the name, the new table takes it, the rows are copied and the old table is dropped. The copy
    // names its columns, so their order in the old table does not matter.
    sql = "ALTER TABLE showcase_cards RENAME TO showcase_cards_v21;\nCREATE TABLE ";
    sql += kShowcaseCardsColumns;
    sql += R"sql(
INSERT INTO showcase_cards(id,kind,style,reference,settings,note,pinned,auto,removed,created)
  SELECT id,kind,style,reference,settings,note,pinned,auto,removed,created FROM showcase_cards_v21;
DROP TABLE showcase_cards_v21;
)sql";
  } else {
    sql = "CREATE TABLE ";
    sql += kShowcaseCardsColumns;
  }
  // The rename, copy and drop rely on the transaction opened by run_step; without it, a card
  // refused by a CHECK would leave the file with the old table renamed and the new one empty.
  return batch_and_version(db, sql, 22);
}

// The key joins kind and id, so the same id may appear once under each kind, with separate
// archived and removed flags.
Status step_23(Database& db, bool) {
  return batch_and_version(db, R"sql(
CREATE TABLE IF NOT EXISTS builtin_tag_state (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0,
  removed INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (kind, id)
);
)sql", 23);
}

using StepBody = Status (*)(Database&, bool fresh);

// Index N holds the body of step N.
constexpr StepBody kSteps[] = {
    nullptr,  nullptr,  step_2,   step_3,   step_4,   step_5,   step_6,   step_7,
    step_8,   step_9,   step_10,  step_11,  step_12,  step_13,  step_14,  step_15,
    step_16,  step_17,  step_18,  step_19,  step_20,  step_21,  step_22,  step_23,
};
// The table has 24 entries for versions 0 to 23. Adding a step means adding its body at the end
// and raising kSchemaVersion together, or the build stops here. Only the length is checked, not
// that each function sits at its own number.
static_assert(std::size(kSteps) == kSchemaVersion + 1);

// `n` must be from 2 to kSchemaVersion: it indexes kSteps directly, and entries 0 and 1 are null.
// migrate_database keeps it within that range.
Status run_step(Database& db, std::int64_t n, bool fresh) {
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  // Another process may have run this step while we waited for the write lock.
  auto version = schema_version(db);
  if (!version) return fail(std::move(version.error()));
  // The version read by migrate_database may be out of date by now. If this is step 5 and another
  // process has brought the file to 7, the body is skipped and the commit below just ends the
  // transaction.
  if (*version < n) {
    if (auto s = kSteps[n](db, fresh); !s) return s;
  }
  return tx->commit();
}

}  // namespace

// SQLite reports 0 for a file in which the version was never set, so 0 means that not even the
// version 1 tables were recorded.
Result<std::int64_t> schema_version(Database& db) {
  return db.query_row("PRAGMA user_version", [](const Statement& row) { return row.column_int64(0); });
}

// Meant for an empty file: the statements lack IF NOT EXISTS, so a table already present makes the
// batch fail. The sequence entry of 1 for trades makes the first inserted trade get row_index 2,
// as AUTOINCREMENT continues from the stored number.
Status create_version_one(Database& db) {
  if (auto r = db.execute("BEGIN DEFERRED"); !r) return fail(std::move(r.error()));
  // The batch may stop halfway with the transaction still open, so it is rolled back before the
  // error is returned; none of the tables remain.
  if (auto s = db.execute_batch(kVersionOne); !s) {
    rollback_if_open(db);
    return s;
  }
  // A COMMIT can fail, for instance while another connection is reading, and leave the transaction
  // open, which would block the next BEGIN on this connection.
  if (auto r = db.execute("COMMIT"); !r) {
    rollback_if_open(db);
    return fail(std::move(r.error()));
  }
  return {};
}

// Each step commits on its own, so if step 9 fails the file stays at version 8 and a later call
// resumes with step 9. Undoing the completed steps as well takes a copy of the file made
// beforehand.
Status migrate_database(Database& db, bool fresh, std::int64_t target) {
  auto start = schema_version(db);
  if (!start) return fail(std::move(start.error()));
  if (target > kSchemaVersion) target = kSchemaVersion;
  // A file at 5 runs steps 6 up to the target, and one already at or above the target runs none
  // and gives no error. The lower bound of 2 skips the null entry for version 1; a file at 0
  // therefore needs create_version_one first, since step 2 reads its tables.
  for (std::int64_t n = std::max<std::int64_t>(*start + 1, 2); n <= target; ++n) {
    if (auto s = run_step(db, n, fresh); !s) return s;
  }
  return {};
}

}  // namespace quillmark::core
