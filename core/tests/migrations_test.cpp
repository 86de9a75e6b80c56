// What the migration steps do to the data of older files, and how a failing step leaves
// the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"

using namespace quillmark::core;
namespace fx = quillmark::fixtures;
using namespace std::chrono;

namespace {

// 20:00 UTC on 5 March 2024; in the test's local zone (UTC+10) already 6 March.
const TimePoint kNow = sys_days{year{2024} / 3 / 5} + hours{20} + milliseconds{250};
// The text the migrations are expected to store for kNow: three millisecond digits and a numeric
// offset, not a trailing Z. The rows below are compared as strings, so any other spelling of the
// same instant would fail.
constexpr const char* kNowText = "2024-03-05T20:00:00.250+00:00";

// Tests build a file at an older version with old_file(), let open_database() run the remaining
// steps, and compare the rows left behind. The clock and the zone are both fixed because steps
// write the current time into rows and date some of them by the local day.
class Migrations : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_clock(&clock_);
    // The value is copied into old_tz_ before setenv() runs, since that call may invalidate the
    // pointer getenv() returned.
    const char* tz = std::getenv("TZ");
    if (tz) old_tz_ = tz;
    // POSIX writes the offset with the opposite sign, so "AEST-10" is ten hours ahead of UTC:
    // 20:00 on 5 March becomes 06:00 on 6 March. The C library takes up the new value at tzset().
    setenv("TZ", "AEST-10", 1);
    tzset();
  }
  void TearDown() override {
    // The registered pointer refers to a member of this fixture, so it has to be replaced before
    // the fixture is destroyed.
    set_default_clock(nullptr);
    if (old_tz_) setenv("TZ", old_tz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  // A file at `version`, changed by `prepare` on the connection that built it.
  template <class F>
  std::filesystem::path old_file(std::int64_t version, F prepare) {
    // The counter keeps files of the same version apart, as in v1-1.sqlite3 and v1-2.sqlite3.
    // Tests that build one file per case in a loop depend on it.
    auto path = dir_ / ("v" + std::to_string(version) + "-" + std::to_string(++files_) + ".sqlite3");
    auto db = fx::make_database_at_version(path, version);
    // The streamed message is evaluated only when the check fails, so error() is read only on a
    // result that holds one. The failure is not fatal here: the path is returned anyway, and the
    // caller's open then works on whatever is there.
    EXPECT_TRUE(db) << describe_error(db.error());
    // An ASSERT_OK inside `prepare` returns from the lambda only. The failure is recorded, but the
    // test carries on with a partly prepared file.
    if (db) prepare(*db);
    return path;
  }

  // Rows of a query, each row's columns joined by "|" (NULL written as NULL).
  static std::vector<std::string> rows(Database& db, std::string_view sql) {
    auto r = db.query_list(sql, [](const Statement& row) {
      std::string line;
      for (int i = 0; i < row.column_count(); ++i) {
        // The separator goes before every column but the first, so an empty column still shows as
        // two adjacent bars: "c1|trade||c1" has an empty third column.
        if (i) line += "|";
        line += row.column_is_null(i) ? std::string("NULL") : std::string(row.column_text(i));
      }
      return line;
    });
    EXPECT_TRUE(r) << sql << ": " << describe_error(r.error());
    // A failed query gives an empty list, which could equal an empty expectation. The EXPECT_TRUE
    // above has already failed the test by then.
    return r.value_or(std::vector<std::string>{});
  }

  // Reads the stored version without running any step, so it shows what a refused open left in the
  // file. A failure to open or to read gives -1, which matches no version a test expects.
  static std::int64_t version_of(const std::filesystem::path& path) {
    auto db = fx::open_as_is(path);
    EXPECT_TRUE(db);
    return db ? schema_version(*db).value_or(-1) : -1;
  }

  // GoogleTest makes a new fixture object for each test, so the directory and the counter start
  // afresh and several tests can use the name new.sqlite3.
  fx::TempDir dir_;
  int files_ = 0;
  FixedClock clock_{kNow};
  // Empty when TZ was not set at all, which TearDown answers with unsetenv(); a variable set to an
  // empty string is put back as such.
  std::optional<std::string> old_tz_;
};

// Evaluates the expression once and keeps the result, so the message can read its error without
// running the statement again. A failure executes a plain return, so it can be used only in
// functions and lambdas that return void.
#define ASSERT_OK(expr)                                                  \
  do {                                                                   \
    auto ok_ = (expr);                                                   \
    ASSERT_TRUE(ok_) << #expr << ": " << describe_error(ok_.error());    \
  } while (0)

}  // namespace

// ---- Step 2: the legacy starting balance ------------------------------------------------

TEST_F(Migrations, LegacyStartingBalanceGoesToTheOnlyAccount) {
  // Accounts are counted as distinct identifiers over trades and account rows together: A on two
  // trades is one, A in both tables is one, A in trades and B in accounts are two. Only a count of
  // exactly one receives the balance.
  struct Case {
    const char* name;
    // Raw JSON, so the quotes matter: 25000 is a JSON number, while "1500.5" with its quotes is a
    // JSON string that has to be parsed as a number.
    std::optional<std::string> legacy;                   // settings value text
    // An inner nullopt is a trade with no account. Such trades count together as one account with
    // an empty identifier, so two of them still give accountCount 1 and a balance row for ''.
    std::vector<std::optional<std::string>> trade_accounts;
    std::vector<std::string> accounts;
    bool earlier_migration = false;                      // balance and record already there
    std::vector<std::string> balances;                   // account_balances rows afterwards
    // nullopt means that no record row is written, which is how rejected values end. A usable
    // value that cannot be assigned still leaves a record, with assignedTo null.
    std::optional<std::string> record;                   // startingBalanceMigration afterwards
  };
  const std::string now = kNowText;
  // A usable value is a positive, finite number below some limit that 1e13 exceeds. Text is
  // accepted if the whole of it is a number: "1e3" gives 1000.0, while "12 USD" is rejected rather
  // than read as 12.
  const Case cases[] = {
      {"number, trades of one account", "25000", {"A", "A"}, {}, false, {"A|25000.0|" + now},
       R"({"legacyBalance":25000.0,"assignedTo":"A","accountCount":1})"},
      {"number text, one account row", R"("1500.5")", {}, {"B"}, false, {"B|1500.5|" + now},
       R"({"legacyBalance":1500.5,"assignedTo":"B","accountCount":1})"},
      {"exponent text", R"("1e3")", {"A"}, {"A"}, false, {"A|1000.0|" + now},
       R"({"legacyBalance":1000.0,"assignedTo":"A","accountCount":1})"},
      {"two accounts", "100", {"A"}, {"B"}, false, {},
       R"({"legacyBalance":100.0,"assignedTo":null,"accountCount":2})"},
      {"no accounts at all", "100", {}, {}, false, {},
       R"({"legacyBalance":100.0,"assignedTo":null,"accountCount":0})"},
      {"trades without an account", "99.5", {std::nullopt, std::nullopt}, {}, false, {"|99.5|" + now},
       R"({"legacyBalance":99.5,"assignedTo":"","accountCount":1})"},
      {"earlier balance and record kept", "25000", {"A"}, {}, true, {"A|10.0|earlier"}, R"({"kept":true})"},
      {"zero", "0", {"A"}, {}, false, {}, std::nullopt},
      {"negative", "-5", {"A"}, {}, false, {}, std::nullopt},
      {"too large", "1e13", {"A"}, {}, false, {}, std::nullopt},
      {"not a number", R"("abc")", {"A"}, {}, false, {}, std::nullopt},
      {"number with words", R"("12 USD")", {"A"}, {}, false, {}, std::nullopt},
      {"infinity text", R"("inf")", {"A"}, {}, false, {}, std::nullopt},
      {"boolean", "true", {"A"}, {}, false, {}, std::nullopt},
      {"not JSON", "25000,00", {"A"}, {}, false, {}, std::nullopt},
      {"no legacy value", std::nullopt, {"A"}, {}, false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier balance can only exist when account_balances does: build at version 2,
    // then mark the file as version 1 so step 2 runs again over it.
    auto path = old_file(c.earlier_migration ? 2 : 1, [&](Database& db) {
      // These rows must survive the second run of step 2: the balance stays 10 although the legacy
      // value is 25000, and the existing record is not replaced.
      if (c.earlier_migration) {
        ASSERT_OK(db.execute("INSERT INTO account_balances VALUES ('A', 10, 'earlier')"));
        ASSERT_OK(db.execute(R"(INSERT INTO settings VALUES ('startingBalanceMigration', '{"kept":true}'))"));
        ASSERT_OK(fx::set_schema_version(db, 1));
      }
      if (c.legacy) ASSERT_OK(fx::put_legacy_starting_balance(db, *c.legacy));
      for (const auto& a : c.trade_accounts) ASSERT_OK(fx::add_trade(db, "NQ", a));
      for (const auto& a : c.accounts) ASSERT_OK(fx::add_account(db, a));
    });
    auto db = open_database(path);
    ASSERT_TRUE(db) << describe_error(db.error());
    // printf gives every balance one decimal, so the comparison does not depend on how SQLite
    // would print a whole number. No ORDER BY is needed, as no case expects more than one row.
    EXPECT_EQ(rows(*db, "SELECT account_id, printf('%.1f', starting_balance), updated FROM account_balances"),
              c.balances);
    auto record = rows(*db, "SELECT value FROM settings WHERE key='startingBalanceMigration'");
    EXPECT_EQ(record, c.record ? std::vector<std::string>{*c.record} : std::vector<std::string>{});
    // The legacy row itself stays.
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM settings WHERE key='startingBalance'"),
              std::vector<std::string>{c.legacy ? "1" : "0"});
  }
}

// A trade without an account counts as '', but a NULL identifier in the accounts table is an
// error. The expected message contains the column name from the step's own query, so rewording
// that query changes this text.
TEST_F(Migrations, AccountRowWithoutIdentifierFailsStepTwo) {
  auto path = old_file(1, [](Database& db) {
    ASSERT_OK(fx::put_legacy_starting_balance(db, "25000"));
    ASSERT_OK(db.execute("INSERT INTO accounts(account_id) VALUES (NULL)"));
  });
  auto db = open_database(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(describe_error(db.error()),
            "Database error: Invalid column type Null at index: 0, name: COALESCE(account_id,'')");
  // The failed step left the version alone, so the next open will try step 2 again.
  EXPECT_EQ(version_of(path), 1);
}

// ---- Steps 6 to 8: goals ----------------------------------------------------------------

TEST_F(Migrations, NewFileHasTheFiveDefaultGoalsEnabled) {
  auto db = open_database(dir_ / "new.sqlite3");
  ASSERT_TRUE(db) << describe_error(db.error());
  const std::string created = kNowText;
  // Ordering by rowid checks the order of insertion as well. Positions count separately within
  // each period, so daily and weekly both start at 0.
  EXPECT_EQ(rows(*db, "SELECT id, kind, period, label, enabled, position, weight, created FROM personal_goals "
                      "ORDER BY rowid"),
            (std::vector<std::string>{
                "auto-journal|journal|daily|Journal today's trades|1|0|3|" + created,
                "auto-daily-recap|dailyRecap|daily|Daily recap|1|1|3|" + created,
                "auto-weekly-recap|weeklyRecap|weekly|Weekly recap|1|0|3|" + created,
                "auto-review-losses|reviewLosses|weekly|Review all losing trades|1|1|3|" + created,
                "auto-monthly-review|monthlyReview|monthly|Monthly review|1|0|3|" + created,
            }));
  // Versions are dated by the UTC day of the creation time, not the local day.
  EXPECT_EQ(rows(*db, "SELECT goal_id, effective_from, enabled, weight FROM goal_versions ORDER BY goal_id"),
            (std::vector<std::string>{
                "auto-daily-recap|2024-03-05|1|3",
                "auto-journal|2024-03-05|1|3",
                "auto-monthly-review|2024-03-05|1|3",
                "auto-review-losses|2024-03-05|1|3",
                "auto-weekly-recap|2024-03-05|1|3",
            }));
}

TEST_F(Migrations, ExistingFileKeepsMonthlyReviewOff) {
  // Version 5 comes before the goal steps, so the goals are created while an existing file is
  // upgraded. That is the case in which the monthly goal starts disabled.
  auto path = old_file(5, [](Database&) {});
  auto db = open_database(path);
  ASSERT_TRUE(db) << describe_error(db.error());
  // The flag is stored both in the goal and in its version row, and the two must agree. A single
  // result line also means there is just one version row.
  EXPECT_EQ(rows(*db, "SELECT g.enabled, v.enabled FROM personal_goals g JOIN goal_versions v ON v.goal_id=g.id "
                      "WHERE g.id='auto-monthly-review'"),
            std::vector<std::string>{"0|0"});
  EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM personal_goals WHERE enabled=1 AND weight=3"),
            std::vector<std::string>{"4"});
}

// Step 7 turns each rule that is not archived into a custom daily goal. Leading "r-" prefixes are
// removed, repeated ones too, and "g-rule-" is put in front: r-abc gives g-rule-abc, x gives
// g-rule-x and r-r-y gives g-rule-y. Positions continue after the last daily goal, here 0, so the
// rules take 1 to 4.
TEST_F(Migrations, PersonalRulesBecomeDailyGoalsWithTheirChecks) {
  auto path = old_file(6, [](Database& db) {
    // One daily goal left, at position 0.
    ASSERT_OK(db.execute("DELETE FROM personal_goals WHERE id='auto-daily-recap'"));
    const fx::PersonalRule rules[] = {
        {"r-abc", "No revenge trades", true, false, 0, "2024-01-01T08:00:00+00:00"},
        {"r-def", "Stop after two losses", false, false, 1, "2024-01-01T08:00:01+00:00"},
        {"x", "Plain id", true, false, 2},
        {"r-r-y", "Doubled prefix", true, false, 3},
        {"r-old", "Archived", true, true, 4},
    };
    for (const auto& r : rules) ASSERT_OK(fx::add_personal_rule(db, r));
    // Gives two checks, done 0 for r-def and done 1 for r-abc. The archived r-old and the unknown
    // r-gone have no goal to attach to and are skipped.
    ASSERT_OK(fx::add_recap(db, "daily", "2024-03-05",
                            R"({"r-def":false,"r-abc":true,"r-old":true,"r-gone":true})"));
    // One value that is not a boolean discards the whole recap, so even the valid r-abc entry
    // gives no check for 6 March.
    ASSERT_OK(fx::add_recap(db, "daily", "2024-03-06", R"({"r-abc":true,"r-def":1})"));  // not all booleans
    ASSERT_OK(fx::add_recap(db, "daily", "2024-03-07", "not json"));
    ASSERT_OK(fx::add_recap(db, "daily", "2024-03-08", R"({"r-abc":false,"r-abc":true})"));  // last value wins
    ASSERT_OK(fx::add_recap(db, "weekly", "2024-W10", R"({"r-x":true})"));
    // Unticked checks are dropped, ticked ones kept.
    ASSERT_OK(db.execute("INSERT INTO goal_checks VALUES ('auto-journal','2024-03-01',0,'t0')"));
    ASSERT_OK(db.execute("INSERT INTO goal_checks VALUES ('auto-journal','2024-03-02',1,'t0')"));
  });
  auto db = open_database(path);
  ASSERT_TRUE(db) << describe_error(db.error());
  const std::string now = kNowText;
  EXPECT_EQ(rows(*db, "SELECT id, kind, label, enabled, position, weight, created FROM personal_goals "
                      "WHERE period='daily' ORDER BY position"),
            (std::vector<std::string>{
                "auto-journal|journal|Journal today's trades|1|0|3|" + now,
                "g-rule-abc|custom|No revenge trades|1|1|2|2024-01-01T08:00:00+00:00",
                "g-rule-def|custom|Stop after two losses|0|2|2|2024-01-01T08:00:01+00:00",
                "g-rule-x|custom|Plain id|1|3|2|2024-01-02T09:00:00+00:00",
                "g-rule-y|custom|Doubled prefix|1|4|2|2024-01-02T09:00:00+00:00",
                // Restored by step 8 at the end of the daily goals, dated on the local day.
                "auto-daily-recap|dailyRecap|Daily recap|1|5|3|" + now,
            }));
  // Checks taken from recaps carry the migration time, while the ticked check that was already
  // there keeps its own 't0'.
  EXPECT_EQ(rows(*db, "SELECT goal_id, period_key, done, updated FROM goal_checks ORDER BY goal_id, period_key"),
            (std::vector<std::string>{
                "auto-journal|2024-03-02|1|t0",
                "g-rule-abc|2024-03-05|1|" + now,
                "g-rule-abc|2024-03-08|1|" + now,
                "g-rule-def|2024-03-05|0|" + now,
            }));
  // Two ways of dating meet here: a converted rule starts on the day of its own creation time,
  // 2024-01-01, and the restored goal on the local day of the clock, 2024-03-06.
  EXPECT_EQ(rows(*db, "SELECT goal_id, effective_from, enabled, weight FROM goal_versions "
                      "WHERE goal_id IN ('g-rule-def','auto-daily-recap') ORDER BY goal_id"),
            (std::vector<std::string>{"auto-daily-recap|2024-03-06|1|3", "g-rule-def|2024-01-01|0|2"}));
  // The legacy rows stay as they were.
  EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM personal_rules"), std::vector<std::string>{"5"});
}

TEST_F(Migrations, DeletedDefaultGoalReturnsAtTheEndOfItsPeriod) {
  auto path = old_file(7, [](Database& db) {
    // The deleted goal held weekly position 0. It comes back after the highest position in use, 2
    // for "mine", and so gets 3 instead of its old place.
    ASSERT_OK(db.execute("DELETE FROM personal_goals WHERE id='auto-weekly-recap'"));
    ASSERT_OK(fx::add_custom_goal(db, "mine", "weekly", 2));
  });
  auto db = open_database(path);
  ASSERT_TRUE(db) << describe_error(db.error());
  // The join gives one line per version row, so the restored goal must end with a single version
  // dated 2024-03-06 and none left from 2024-03-05.
  EXPECT_EQ(rows(*db, "SELECT g.id, g.enabled, g.position, g.weight, g.created, v.effective_from, v.enabled, "
                      "v.weight FROM personal_goals g JOIN goal_versions v ON v.goal_id=g.id "
                      "WHERE g.period='weekly' ORDER BY g.position"),
            (std::vector<std::string>{
                "auto-review-losses|1|1|3|" + std::string(kNowText) + "|2024-03-05|1|3",
                "mine|1|2|2|2024-01-02T09:00:00+00:00|2024-01-02|1|2",
                "auto-weekly-recap|1|3|3|" + std::string(kNowText) + "|2024-03-06|1|3",
            }));
}

// ---- Step 17: symbols ---------------------------------------------------------------------

TEST_F(Migrations, SymbolsAreTrimmedOfSpacesAndUpperCased) {
  struct Case {
    std::optional<std::string> before, after;
  };
  // The results match SQLite's built-in trim() and upper(), which remove only spaces and change
  // only ASCII letters. A missing symbol stays NULL and does not become an empty string.
  const Case cases[] = {
      {" es ", "ES"}, {"nq", "NQ"}, {"ES", "ES"}, {std::nullopt, std::nullopt},
      {"\tmnq", "\tMNQ"},  // only spaces are trimmed
      {"éa", "éA"},        // only ASCII letters change case
  };
  auto path = old_file(16, [&](Database& db) {
    for (const auto& c : cases) ASSERT_OK(fx::add_trade(db, c.before, "A"));
  });
  auto db = open_database(path);
  ASSERT_TRUE(db) << describe_error(db.error());
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.after.value_or("NULL"));
  // The comparison relies on row_index following the order in which the trades were added, so that
  // each row lines up with its case.
  EXPECT_EQ(rows(*db, "SELECT symbol FROM trades ORDER BY row_index"), expected);
}

// ---- Step 22: showcase cards --------------------------------------------------------------

TEST_F(Migrations, ShowcaseCardsAreRebuiltAndBadKindsRefused) {
  auto good = old_file(21, [](Database& db) {
    ASSERT_OK(fx::add_showcase_card(db, "c1", "trade"));
    // Fills every column with a value of its own, so a column lost or swapped during the rebuild
    // would show. The insert names no columns and therefore depends on the column order of version
    // 21.
    ASSERT_OK(db.execute("INSERT INTO showcase_cards VALUES ('c2','lesson','dark','r2','{\"a\":1}','n',1,1,0,'t2')"));
  });
  {
    auto db = open_database(good);
    ASSERT_TRUE(db) << describe_error(db.error());
    EXPECT_EQ(rows(*db, "SELECT * FROM showcase_cards ORDER BY id"),
              (std::vector<std::string>{"c1|trade||c1|{}||0|0|0|2024-01-02T09:00:00+00:00",
                                        "c2|lesson|dark|r2|{\"a\":1}|n|1|1|0|t2"}));
  }

  // One card of a valid kind and one that the new CHECK refuses. The bad row must stop the whole
  // step, not just be left out of the copy.
  auto bad = old_file(21, [](Database& db) {
    ASSERT_OK(fx::add_showcase_card(db, "c1", "trade"));
    ASSERT_OK(fx::add_showcase_card(db, "c2", "quarterly"));
  });
  auto refused = open_database(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(describe_error(refused.error()),
            "Database error: CHECK constraint failed: kind IN ('trade','lesson','daily','weekly','monthly')");
  // A second open_database() would run step 22 again, so the file is opened without migrating to
  // see what the refused step left.
  auto as_is = fx::open_as_is(bad);
  ASSERT_TRUE(as_is);
  EXPECT_EQ(schema_version(*as_is).value_or(0), 21);
  EXPECT_EQ(rows(*as_is, "SELECT id, kind FROM showcase_cards ORDER BY id"),
            (std::vector<std::string>{"c1|trade", "c2|quarterly"}));
  // The pattern also matches names that merely begin with showcase_cards, so a helper table left
  // over from the rebuild would be listed too.
  EXPECT_EQ(rows(*as_is, "SELECT name FROM sqlite_master WHERE name LIKE 'showcase_cards%' AND type='table'"),
            std::vector<std::string>{"showcase_cards"});
}

TEST_F(Migrations, MissingShowcaseCardsTableIsCreated) {
  auto path = old_file(21, [](Database& db) { ASSERT_OK(db.execute_batch("DROP TABLE showcase_cards;")); });
  auto db = open_database(path);
  ASSERT_TRUE(db) << describe_error(db.error());
  auto fresh = open_database(dir_ / "new.sqlite3");
  ASSERT_TRUE(fresh);
  // The two fallbacks differ on purpose: if both reads failed, "a" and "b" would still not compare
  // equal.
  EXPECT_EQ(fx::layout_text(*db).value_or("a"), fx::layout_text(*fresh).value_or("b"));
  EXPECT_EQ(fx::schema_sql(*db).value_or("a"), fx::schema_sql(*fresh).value_or("b"));
  // Naming only four columns shows that the others have defaults or accept NULL in the table made
  // by the step.
  ASSERT_OK(db->execute("INSERT INTO showcase_cards(id,kind,reference,created) VALUES ('c','daily','2024-03-05','t')"));
}

// ---- Conditional steps and failures -------------------------------------------------------

TEST_F(Migrations, ColumnsAddedOutOfTurnAreHandledPerStep) {
  struct Case {
    const char* name;
    // The version the file is built at, so the first step to run is the next one: 3 starts with
    // step 4.
    std::int64_t version;
    // May hold several statements, which is why it is run with execute_batch().
    const char* prepare;
    const char* error;  // nullptr: the open succeeds
  };
  // The first four files already have a column that a step would add, and the open must get past
  // it. plan_followed is different: its step adds the column without looking first, so SQLite's
  // duplicate column error ends the open.
  const Case cases[] = {
      {"reset_from present", 12, "ALTER TABLE account_rule_settings ADD COLUMN reset_from TEXT NOT NULL DEFAULT '';",
       nullptr},
      {"outcome_override present", 13, "ALTER TABLE trades ADD COLUMN outcome_override TEXT;", nullptr},
      {"examples present", 14, "ALTER TABLE strategies ADD COLUMN examples TEXT NOT NULL DEFAULT '[]';", nullptr},
      {"setup_grade present, old daily_plans", 20,
       "ALTER TABLE trades ADD COLUMN setup_grade TEXT NOT NULL DEFAULT ''; CREATE TABLE daily_plans(x);", nullptr},
      {"plan_followed present", 3, "ALTER TABLE trades ADD COLUMN plan_followed TEXT;",
       "Database error: duplicate column name: plan_followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = old_file(c.version, [&](Database& db) { ASSERT_OK(db.execute_batch(c.prepare)); });
    auto db = open_database(path);
    if (c.error) {
      ASSERT_FALSE(db);
      EXPECT_EQ(describe_error(db.error()), c.error);
      EXPECT_EQ(version_of(path), c.version);
    } else {
      ASSERT_TRUE(db) << describe_error(db.error());
      EXPECT_EQ(schema_version(*db).value_or(0), kSchemaVersion);
      // Checked for every case that succeeds, but it matters for the file that was given a
      // daily_plans table: the upgrade has to remove it.
      EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name='daily_plans'"),
                std::vector<std::string>{"0"});
    }
  }
}

// Each step commits together with its version number. From version 9, steps 10 and 11 are kept,
// step 12 fails, and the stored version is 11.
TEST_F(Migrations, FailingStepKeepsEarlierStepsAndTheNextOpenResumes) {
  // Step 12 adds focus_check; a file that already has it fails there.
  auto path = old_file(9, [](Database& db) {
    ASSERT_OK(db.execute_batch("ALTER TABLE recaps ADD COLUMN focus_check TEXT NOT NULL DEFAULT '';"));
  });
  auto failed = open_database(path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(describe_error(failed.error()), "Database error: duplicate column name: focus_check");
  {
    auto db = fx::open_as_is(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(schema_version(*db).value_or(0), 11);
    // Steps 10 and 11 committed; nothing of step 13 or later.
    EXPECT_EQ(rows(*db, "SELECT name FROM sqlite_master WHERE type='table' AND name IN "
                        "('context_tags','exit_reason_tags','pending_fills') ORDER BY name"),
              (std::vector<std::string>{"context_tags", "exit_reason_tags"}));
    // Removes the column that blocked step 12. This connection goes out of scope with the block,
    // before the file is opened again.
    ASSERT_OK(db->execute_batch("ALTER TABLE recaps DROP COLUMN focus_check;"));
  }
  // Steps 10 and 11 would fail if run again (their columns exist): the open resumes at 12.
  auto db = open_database(path);
  ASSERT_TRUE(db) << describe_error(db.error());
  EXPECT_EQ(schema_version(*db).value_or(0), kSchemaVersion);
}
