// The account commands through the dispatcher on a real workspace: creating accounts,
// balances, currencies, deleting, and repairing trade times with an undo.
#include <gtest/gtest.h>

#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "core/clock.h"
#include "core/sql.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

// Each test sends account commands through run() by name and JSON text, compares the whole reply
// or its start, then reads the database with cell() to see what was really stored. Rows that a
// case needs are laid out beforehand with execute(), insert() or setting(). The fixture replaces
// the default clock with a fixed one after the application is set up, so written timestamps are
// known values. The tests build on their own earlier steps: an account, a cost or an undo record
// left by one command is the starting point of the next, so the order of calls within a test
// matters.
class AccountCommandsTest : public testing::WorkspaceTest {
 protected:
  // The base set-up runs first, so the application starts on the clock that was in place before. A
  // fatal failure there returns only from the base method. The clock is still installed, and the
  // framework then skips the test body but runs TearDown().
  void SetUp() override {
    WorkspaceTest::SetUp();
    core::set_default_clock(&clock_);
  }
  // The default clock points at a member of this fixture, so the pointer is dropped here, before
  // the fixture is destroyed. Otherwise the next reader of the clock would follow a dangling
  // pointer.
  void TearDown() override { core::set_default_clock(nullptr); }

  // One text cell (NULL as "NULL") of the first row of a query.
  std::string cell(std::string_view sql) {
    // The guard holds the state until cell() returns. It must not outlive the query, because the
    // commands started by run() take the same state lock.
    auto guard = app_.values().find<AppState>()->lock();
    auto v = guard->db().query_list(sql, [](const core::Statement& r) {
      // NULL gets its own text so that it differs from an empty string. In SQLite one NULL operand
      // turns a whole || chain into NULL, so a joined row that compares equal also proves that
      // none of its columns is NULL.
      return r.column_is_null(0) ? std::string("NULL") : std::string(r.column_text(0));
    });
    EXPECT_TRUE(v);
    // A failed query and an empty result both give "(no row)", but only the failure is also
    // reported by the expectation above.
    return v && !v->empty() ? v->front() : "(no row)";
  }

  // The accountId of a create_account reply: a version-4 UUID in lower case.
  std::string created(const std::string& reply) {
    const std::string head = R"(ok:{"success":true,"accountId":")";
    const std::string tail = R"("})";
    // The size check makes the 36 characters between head and tail the whole id, with nothing
    // before or after it. Any other reply, an error included, is printed as the failure, and the
    // empty id returned then matches no created account in later queries.
    if (!reply.starts_with(head) || !reply.ends_with(tail) || reply.size() != head.size() + 36 + tail.size()) {
      ADD_FAILURE() << reply;
      return "";
    }
    std::string id = reply.substr(head.size(), 36);
    for (std::size_t i = 0; i < id.size(); ++i) {
      const char c = id[i];
      // The chain picks the rule by position: hyphens at 8, 13, 18 and 23, the version digit at
      // 14, the variant digit at 19, lower-case hex elsewhere. In
      // 5d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d, position 14 is the 4 of "4a6b" and position 19 the 8
      // of "8c7d". The cast keeps isxdigit() defined for negative char values.
      const bool ok = i == 8 || i == 13 || i == 18 || i == 23 ? c == '-'
                      : i == 14                               ? c == '4'
                      : i == 19                               ? std::string_view("89ab").find(c) != std::string_view::npos
                                                              : std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c);
      EXPECT_TRUE(ok) << id;
    }
    return id;
  }

  // 4 March 2024, 09:00 UTC, which is stored as 2024-03-04T09:00:00+00:00. Tests that need a later
  // time move this clock forward themselves.
  core::FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 4} + std::chrono::hours{9}};
  TzGuard tz_{"UTC"};
};

TEST_F(AccountCommandsTest, CreateAccountNormalisesAndRefuses) {
  execute(
      "INSERT INTO accounts VALUES ('first','Main','','Europe/Berlin','','','EUR','{}','{}','null','t0')");
  // The one existing account has the zone Europe/Berlin and the currency EUR, and the new account
  // takes over both. Its name loses the outer spaces and keeps single inner ones: "  Funded   50K
  // " becomes "Funded 50K".
  const std::string id = created(run("create_account", R"({"name":"  Funded   50K ","startingBalance":50000})"));
  EXPECT_EQ(cell("SELECT name||'|'||file_timezone||'|'||default_currency||'|'||commissions||'|'||column_mapping||'|'||"
                 "created FROM accounts WHERE account_id='" + id + "'"),
            "Funded 50K|Europe/Berlin|EUR|{}|null|2024-03-04T09:00:00+00:00");
  EXPECT_EQ(cell("SELECT starting_balance FROM account_balances WHERE account_id='" + id + "'"), "50000.0");

  const std::string length = "error:Use an account name between 1 and 32 characters";
  const std::string balance = "error:Starting balance must be a positive amount below 10 trillion";
  std::string e32;
  // Each "é" takes two bytes in UTF-8, so this name has 32 characters but 64 bytes. It is accepted
  // below while 33 characters are refused, which pins the limit to characters rather than bytes.
  for (int i = 0; i < 32; ++i) e32 += "é";
  struct Case {
    std::string args;
    std::string reply;  // "" for a new account
  };
  // The order counts, since accepted rows stay in the database for the rows after them. "main"
  // with a balance of 0 gets the duplicate-name error, so the name is checked before the balance.
  // "B" is refused three times and then accepted, which shows that a refusal leaves no account
  // behind. The upper bound is exclusive: 1e13 fails and 9999999999999.99 passes.
  const Case cases[] = {
      {R"({"name":"funded 50k"})", R"(error:An account called "funded 50k" already exists)"},
      {R"({"name":" MAIN "})", R"(error:An account called "MAIN" already exists)"},
      {R"({"name":"main","startingBalance":0})", R"(error:An account called "main" already exists)"},
      {R"({"name":"Maïn"})", ""},
      {R"({"name":")" + e32 + R"("})", ""},
      {R"({"name":")" + e32 + R"(é"})", length},
      {R"({"name":"   "})", length},
      {R"({"name":"B","startingBalance":0})", balance},
      {R"({"name":"B","startingBalance":-1})", balance},
      {R"({"name":"B","startingBalance":1e13})", balance},
      {R"({"name":"B","startingBalance":9999999999999.99})", ""},
      {R"({"name":"C"})", ""},
      {R"({"name":"D","startingBalance":"5"})", "error:invalid args `startingBalance` for command `create_account`: "
                                               "invalid type: string \"5\", expected f64"},
  };
  for (const auto& c : cases) {
    std::string reply = run("create_account", c.args);
    if (c.reply.empty()) created(reply);
    else EXPECT_EQ(reply, c.reply) << c.args;
  }
  // Without a balance no balance row is written.
  EXPECT_EQ(cell("SELECT count(*) FROM account_balances b JOIN accounts a USING(account_id) WHERE a.name='C'"), "0");
}

// With no account to copy from, the zone is "local" and the currency USD. Broker, date kind and
// number format are empty strings, not NULL, or the joined text would be NULL.
TEST_F(AccountCommandsTest, CreateWithoutAnyAccountTakesTheDefaults) {
  const std::string id = created(run("create_account", R"({"name":"Solo"})"));
  EXPECT_EQ(cell("SELECT name||'|'||broker||'|'||file_timezone||'|'||date_kind||'|'||number_format||'|'||"
                 "default_currency||'|'||symbol_mappings FROM accounts WHERE account_id='" + id + "'"),
            "Solo||local|||USD|{}");
}

// No accounts row exists for X here. The command keeps the balance under the id alone and does not
// ask for the account to exist.
TEST_F(AccountCommandsTest, StartingBalanceIsSetReplacedAndRemoved) {
  EXPECT_EQ(run("save_account_settings", R"({"accountId":"X","startingBalance":500})"),
            R"(ok:{"success":true,"accountId":"X","startingBalance":500.0})");
  // Five minutes pass so that saving the same amount again can be told from not writing at all:
  // the updated column must move from 09:00 to 09:05.
  clock_.set(clock_.now() + std::chrono::minutes{5});
  EXPECT_EQ(run("save_account_settings", R"({"accountId":"X","startingBalance":500})"),
            R"(ok:{"success":true,"accountId":"X","startingBalance":500.0})");
  // group_concat joins every balance row, so a single entry proves that the second save replaced
  // the first instead of adding a row.
  EXPECT_EQ(cell("SELECT group_concat(starting_balance||'|'||updated) FROM account_balances"),
            "500.0|2024-03-04T09:05:00+00:00");
  EXPECT_EQ(run("save_account_settings", R"({"accountId":"X","startingBalance":null})"),
            R"(ok:{"success":true,"accountId":"X","startingBalance":null})");
  EXPECT_EQ(cell("SELECT count(*) FROM account_balances"), "0");
  // Leaving the key out gives the same reply as an explicit null.
  EXPECT_EQ(run("save_account_settings", R"({"accountId":"X"})"),
            R"(ok:{"success":true,"accountId":"X","startingBalance":null})");

  EXPECT_EQ(run("save_account_settings", R"({"accountId":")" + std::string(201, 'a') + R"(","startingBalance":5})"),
            "error:Invalid account");
  // 200 characters is the longest id accepted, one fewer than the refused one above. The first 20
  // characters of the reply are enough to tell success, without repeating the long id.
  EXPECT_EQ(run("save_account_settings", R"({"accountId":")" + std::string(200, 'a') + R"(","startingBalance":5})")
                .substr(0, 20),
            R"(ok:{"success":true,")");
  EXPECT_EQ(run("save_account_settings", R"({"accountId":"all","startingBalance":1e13})"),
            "error:Starting balance must be a positive amount below 10 trillion");
}

// The currency is trimmed and put in upper case before it is stored, so " eur " becomes EUR. The
// account id is taken exactly as sent.
TEST_F(AccountCommandsTest, CurrencyIsCheckedThenStored) {
  execute("INSERT INTO accounts(account_id,name,default_currency) VALUES ('X','Main','USD')");
  EXPECT_EQ(run("save_account_currency", R"({"accountId":"X","currency":" eur "})"),
            R"(ok:{"success":true,"accountId":"X","currency":"EUR"})");
  EXPECT_EQ(cell("SELECT default_currency FROM accounts"), "EUR");
  const std::string code = "error:Use a three-letter currency code, for example USD or EUR";
  // Each code breaks the rule in its own way: too short, too long, a digit, a non-ASCII letter
  // that still makes three characters, and nothing at all.
  for (std::string bad : {"EU", "EURO", "E1R", "€UR", ""}) {
    EXPECT_EQ(run("save_account_currency", R"({"accountId":"X","currency":")" + bad + R"("})"), code) << bad;
    // "all" is not an account either, yet the reply is about the code, so the currency is checked
    // before the account is looked up.
    EXPECT_EQ(run("save_account_currency", R"({"accountId":"all","currency":")" + bad + R"("})"), code) << bad;
  }
  // "X " is refused although X exists: ids are not trimmed. The currency in these calls is valid,
  // so only the id can cause the error.
  for (std::string id : {"all", "", "Y", "X "}) {
    EXPECT_EQ(run("save_account_currency", R"({"accountId":")" + id + R"(","currency":"USD"})"),
              "error:That account no longer exists")
        << id;
  }
  // The refused calls asked for USD, so a write that slipped through would show up here.
  EXPECT_EQ(cell("SELECT default_currency FROM accounts"), "EUR");
}

// Both accounts exist only as an id on a trade. Saving a currency adds the missing accounts row:
// an id in UUID form gets the name "Account 1", while "broker-7" gets an empty name.
TEST_F(AccountCommandsTest, CurrencyOfAnAccountOnlyTradesCarryMakesItsRow) {
  const std::string uuid = "5d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  core::Trade t;
  t.symbol = "ES";
  t.account = uuid;
  insert(t);
  t.account = "broker-7";
  insert(t);
  EXPECT_EQ(run("save_account_currency", R"({"accountId":")" + uuid + R"(","currency":"gbp"})"),
            R"(ok:{"success":true,"accountId":")" + uuid + R"(","currency":"GBP"})");
  EXPECT_EQ(run("save_account_currency", R"({"accountId":"broker-7","currency":"chf"})"),
            R"(ok:{"success":true,"accountId":"broker-7","currency":"CHF"})");
  // group_concat skips NULL values, so a row with a NULL in any of these columns would vanish from
  // the text. The match therefore also proves that the new rows are filled in completely.
  EXPECT_EQ(cell("SELECT group_concat(account_id||'|'||name||'|'||broker||'|'||file_timezone||'|'||date_kind||'|'||"
                 "number_format||'|'||default_currency||'|'||commissions||'|'||symbol_mappings||'|'||column_mapping||'|'||"
                 "created, ';') FROM accounts"),
            uuid + "|Account 1||local|||GBP|{}|{}|null|2024-03-04T09:00:00+00:00;"
                   "broker-7|||local|||CHF|{}|{}|null|2024-03-04T09:00:00+00:00");
}

// Accounts A and B get matching rows in the same tables, so one deletion shows both what must go
// and what must stay. A owns two trades with three screenshots, B one trade with one screenshot.
TEST_F(AccountCommandsTest, DeleteAccountRemovesWhatItOwns) {
  execute(
      "INSERT INTO accounts(account_id,name) VALUES ('A','Main'),('B','Other');"
      "INSERT INTO trades(symbol,account_id) VALUES ('ES','A'),('NQ','A'),('CL','B');"
      "INSERT INTO trade_screenshots(id,row_index,file_name,thumb_name,mime,bytes,created) VALUES"
      " ('s1',(SELECT min(row_index) FROM trades),'a1.png','a1-thumb.webp','image/png',1,'t'),"
      " ('s2',(SELECT min(row_index) FROM trades),'a2.png','a2-thumb.webp','image/png',1,'t'),"
      " ('s3',(SELECT row_index FROM trades WHERE symbol='NQ'),'a3.png','a3-thumb.webp','image/png',1,'t'),"
      " ('s4',(SELECT row_index FROM trades WHERE symbol='CL'),'b1.png','b1-thumb.webp','image/png',1,'t');"
      "INSERT INTO account_balances VALUES ('A',100,'t'),('B',200,'t');"
      "INSERT INTO account_rule_versions VALUES ('A','dailyLossLimit','0000-01-01',NULL),"
      " ('B','dailyLossLimit','0000-01-01',NULL);"
      "INSERT INTO account_rule_settings(account_id) VALUES ('A'),('B');"
      "INSERT INTO pending_fills(account_id,symbol,fills) VALUES ('A','ES','[]'),('B','ES','[]');"
      "INSERT INTO import_fill_ids VALUES ('A','f1','b'),('B','f2','b');");
  setting("breakeven", R"({"default":{"mode":"amount","amount":0,"r":0},"accounts":{"A":{"mode":"amount","amount":5,"r":0}}})");

  const auto folder = dir_.path() / "data" / "screenshots";
  const std::vector<std::string> files = {"a1.png", "a1-thumb.webp", "a2.png", "a2-thumb.webp", "a3.png",
                                          "a3-thumb.webp", "b1.png", "b1-thumb.webp"};
  // An output stream creates no directories, so this relies on the screenshots folder being there
  // once the application is set up. The content does not matter, only that the files exist.
  for (const auto& f : files) std::ofstream(folder / f) << "image";

  // The count is of trades, ES and NQ, not of the three screenshots that go with them.
  EXPECT_EQ(run("delete_account", R"({"accountId":"A"})"), R"(ok:{"success":true,"deletedTrades":2})");
  // The first letter of a file name tells its owner: images and thumbnails starting with "a" must
  // be gone, those starting with "b" must remain.
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(folder / f), f[0] == 'b') << f;
  for (std::string table : {"accounts", "trades", "account_balances", "account_rule_versions", "account_rule_settings",
                            "pending_fills", "import_fill_ids"}) {
    EXPECT_EQ(cell("SELECT group_concat(account_id) FROM " + table), "B") << table;
  }
  EXPECT_EQ(cell("SELECT group_concat(id) FROM trade_screenshots"), "s4");
  // The break-even entry for A stays in the settings after the account is deleted.
  EXPECT_NE(cell("SELECT value FROM settings WHERE key='breakeven'").find("\"A\""), std::string::npos);

  // "A" was deleted just above, and "b" differs from the remaining B only in case, so ids are
  // compared case-sensitively.
  for (std::string id : {"all", "", "A", "b"}) {
    EXPECT_EQ(run("delete_account", R"({"accountId":")" + id + R"("})"), "error:That account no longer exists") << id;
  }
  // A deletion that fails on its way leaves every row and file in place.
  execute("CREATE TRIGGER keep_fills BEFORE DELETE ON import_fill_ids BEGIN SELECT RAISE(ABORT,'fills locked'); END;");
  // The trigger aborts the delete on import_fill_ids, and its message reaches the reply behind the
  // "Database error: " prefix.
  EXPECT_EQ(run("delete_account", R"({"accountId":"B"})"), "error:Database error: fills locked");
  EXPECT_EQ(cell("SELECT count(*) FROM trades WHERE account_id='B'"), "1");
  EXPECT_EQ(cell("SELECT group_concat(id) FROM trade_screenshots"), "s4");
  // Removing a file cannot be rolled back with the rows, so the image must still be there after a
  // deletion that failed in the database.
  EXPECT_TRUE(std::filesystem::exists(folder / "b1.png"));
  execute("DROP TRIGGER keep_fills");

  // An account only its trades carry is deleted too.
  execute("INSERT INTO trades(symbol,account_id) VALUES ('ES','loose')");
  EXPECT_EQ(run("delete_account", R"({"accountId":"loose"})"), R"(ok:{"success":true,"deletedTrades":1})");
}

// Three trades separate the cases: one of A with full times, which is converted; one of A with a
// bare date and no entry time, which is left alone and not counted; and one of B, which another
// account's conversion must not touch.
TEST_F(AccountCommandsTest, TimesAreReadAgainInAnotherZoneAndUndone) {
  execute("INSERT INTO accounts(account_id,name,file_timezone) VALUES ('A','Main','local')");
  core::Trade t;
  t.symbol = "ES";
  t.account = "A";
  t.date = "2024-01-15 09:30:00";
  t.entry_time = "2024-01-15 09:30:00";
  t.exit_time = "2024-01-15 10:15";
  // The row index is kept because the undo record checked below names the trade by it.
  const auto first = insert(t);
  core::Trade bare = t;
  bare.date = "2024-01-15";
  bare.entry_time = "";
  bare.exit_time = "2024-01-15T09:30:00";
  insert(bare);
  core::Trade other = t;
  other.account = "B";
  insert(other);
  const std::string times = "SELECT group_concat(date_time||'|'||entry_time||'|'||exit_time, ';') FROM trades";

  EXPECT_EQ(run("reinterpret_account_times", R"({"accountId":"A","timezone":" America/New_York "})"),
            R"(ok:{"success":true,"count":1,"zone":"America/New_York"})");
  const std::string after_first = cell(times);
  // New York is five hours behind UTC in January, so 09:30:00 becomes 14:30:00 and 10:15 becomes
  // 15:15. The exit time had no seconds and gets none.
  EXPECT_EQ(after_first,
            "2024-01-15 14:30:00|2024-01-15 14:30:00|2024-01-15 15:15;"
            "2024-01-15||2024-01-15T09:30:00;2024-01-15 09:30:00|2024-01-15 09:30:00|2024-01-15 10:15");
  EXPECT_EQ(cell("SELECT file_timezone FROM accounts"), "America/New_York");
  // The record holds the zones before and after and, for each converted trade, its row index with
  // the old date, entry and exit. The bare trade is absent because nothing in it changed.
  EXPECT_EQ(cell("SELECT value FROM settings WHERE key='timeShiftUndo'"),
            R"({"account":"A","zone":"America/New_York","previousZone":"local","trades":[[)" + std::to_string(first) +
                R"(,"2024-01-15 09:30:00","2024-01-15 09:30:00","2024-01-15 10:15"]]})");
  // The undo record never reaches the page's settings.
  EXPECT_EQ(run("get_user_settings").find("timeShiftUndo"), std::string::npos);

  // A second conversion, then one undo: the state after the first, zone included.
  EXPECT_EQ(run("reinterpret_account_times", R"({"accountId":"A","timezone":"mt-server"})"),
            R"(ok:{"success":true,"count":1,"zone":"mt-server"})");
  // The second conversion replaced the record of the first, so the undo goes back one step, to the
  // New York times, and not to the times as inserted.
  EXPECT_EQ(run("undo_reinterpret_times"), R"(ok:{"success":true,"count":1})");
  EXPECT_EQ(cell(times), after_first);
  EXPECT_EQ(cell("SELECT file_timezone FROM accounts"), "America/New_York");
  // A successful undo uses up its record.
  EXPECT_EQ(run("undo_reinterpret_times"), "error:There is nothing to undo");

  struct Case {
    std::string args;
    std::string reply;
  };
  // "local" and a blank zone count as no choice. Other names must match a known zone exactly, case
  // included, and a file path is answered like any unknown name. The account id is not trimmed,
  // though the zone is.
  const Case refused[] = {
      {R"({"accountId":"A","timezone":"local"})", "error:Choose the time zone the trades were written in"},
      {R"({"accountId":"A","timezone":"  "})", "error:Choose the time zone the trades were written in"},
      {R"({"accountId":"A","timezone":"america/new_york"})", "error:Unknown time zone: america/new_york"},
      {R"({"accountId":"A","timezone":"../../etc/passwd"})", "error:Unknown time zone: ../../etc/passwd"},
      {R"({"accountId":"A","timezone":"/etc/localtime"})", "error:Unknown time zone: /etc/localtime"},
      {R"({"accountId":"A ","timezone":"UTC"})", "error:That account no longer exists"},
      {R"({"accountId":"all","timezone":"UTC"})", "error:That account no longer exists"},
      {R"({"accountId":"","timezone":"UTC"})", "error:That account no longer exists"},
      {R"({"accountId":"A"})", "error:invalid args `timezone` for command `reinterpret_account_times`: "
                                    "command reinterpret_account_times missing required key timezone"},
  };
  for (const auto& c : refused) EXPECT_EQ(run("reinterpret_account_times", c.args), c.reply) << c.args;
  EXPECT_EQ(cell(times), after_first);

  // A trade-only account converts, with no previous zone.
  EXPECT_EQ(run("reinterpret_account_times", R"({"accountId":"B","timezone":"Europe/Berlin"})"),
            R"(ok:{"success":true,"count":1,"zone":"Europe/Berlin"})");
  // B has no accounts row, so there is no earlier zone to note and the record says null.
  EXPECT_NE(cell("SELECT value FROM settings WHERE key='timeShiftUndo'").find(R"("previousZone":null)"),
            std::string::npos);
  EXPECT_EQ(run("undo_reinterpret_times"), R"(ok:{"success":true,"count":1})");
  EXPECT_EQ(cell(times), after_first);

  // A record that is not JSON is reported and kept.
  execute("INSERT INTO settings VALUES ('timeShiftUndo','{oops')");
  // Only the prefix is compared, since the rest is the JSON parser's own wording.
  EXPECT_EQ(run("undo_reinterpret_times").rfind("error:Invalid data: ", 0), 0u);
  EXPECT_EQ(cell("SELECT value FROM settings WHERE key='timeShiftUndo'"), "{oops");
}

// Server time is seven hours ahead of New York: 16:30 there is 09:30 in New York, which in
// January, five hours behind UTC, is 14:30 UTC.
TEST_F(AccountCommandsTest, MtServerTimeIsNewYorkPlusSeven) {
  core::Trade t;
  t.symbol = "EURUSD";
  t.account = "M";
  t.entry_time = "2024-01-15 16:30";
  t.date = t.entry_time;
  insert(t);
  EXPECT_EQ(run("reinterpret_account_times", R"({"accountId":"M","timezone":"mt-server"})"),
            R"(ok:{"success":true,"count":1,"zone":"mt-server"})");
  EXPECT_EQ(cell("SELECT entry_time FROM trades"), "2024-01-15 14:30");
}

TEST_F(AccountCommandsTest, CostsAreCheckedNormalisedAndStored) {
  execute("INSERT INTO accounts(account_id,name,commissions,symbol_mappings) VALUES ('X','Main','{}','{}')");
  // The text stops after the costs key, so each use adds the costs value and one more brace to
  // close the arguments.
  const std::string head = R"({"accountId":"X","costs":)";
  EXPECT_EQ(run("save_account_costs", head + R"({"commissionPerContract":4.5,"pointValues":{"nq":20}}})"),
            R"(ok:{"success":true,"accountId":"X","costs":{"commissionPerContract":4.5,"commissionPerRoot":{},)"
            R"("pointValues":{"NQ":20.0},"commissionsSkipped":false}})");
  // One command fills two columns: the commission goes into commissions, the point value into
  // symbol_mappings as a multiplier. Parts that are empty or not set are left out of the stored
  // JSON.
  EXPECT_EQ(cell("SELECT commissions||'|'||symbol_mappings FROM accounts"),
            R"({"perContract":4.5}|{"NQ":{"multiplier":20.0}})");

  const std::string commission = "error:Enter a commission per contract of 0 or more, for example 4.50";
  struct Case {
    std::string costs;
    std::string reply;
  };
  // The commission limit holds for the general rate and for a rate per root alike: 10000 is
  // already too much, and a negative amount is refused. A contract such as "nqh5" is reduced to
  // its root in upper case, so its error names NQ. Repeated keys and wrong types fail while the
  // arguments are read.
  const Case refused[] = {
      {R"({"pointValues":{"NQ-1":20}})", R"(error:"NQ-1" is not a contract symbol, for example NQ)"},
      {R"({"commissionPerContract":10000})", commission},
      {R"({"commissionPerContract":-0.01})", commission},
      {R"({"commissionPerRoot":{"ES":10000}})", commission},
      {R"({"pointValues":{"NQ":1000000000}})", "error:Enter a point value above zero for NQ"},
      {R"({"pointValues":{"nqh5":0}})", "error:Enter a point value above zero for NQ"},
      {R"({"commissionPerContract":1,"commissionPerContract":2})",
       "error:invalid args `costs` for command `save_account_costs`: duplicate field `commissionPerContract`"},
      {R"({"pointValues":{"NQ":"20"}})",
       "error:invalid args `costs` for command `save_account_costs`: invalid type: string \"20\", expected f64"},
      {R"("cheap")",
       "error:invalid args `costs` for command `save_account_costs`: invalid type: string \"cheap\", expected struct "
       "AccountCosts"},
  };
  for (const auto& c : refused) EXPECT_EQ(run("save_account_costs", head + c.costs + "}"), c.reply) << c.costs;
  EXPECT_EQ(cell("SELECT commissions FROM accounts"), R"({"perContract":4.5})");

  // The array form, trailing values left out; other keys are ignored.
  EXPECT_EQ(run("save_account_costs", head + R"([0,{"es":2.25}]})"),
            R"(ok:{"success":true,"accountId":"X","costs":{"commissionPerContract":0.0,"commissionPerRoot":{"ES":2.25},)"
            R"("pointValues":{},"commissionsSkipped":false}})");
  EXPECT_EQ(run("save_account_costs", head + R"({"commissionsSkipped":true,"note":[1]}})"),
            R"(ok:{"success":true,"accountId":"X","costs":{"commissionPerContract":null,"commissionPerRoot":{},)"
            R"("pointValues":{},"commissionsSkipped":true}})");
  EXPECT_EQ(run("save_account_costs", head + "{}}"),
            R"(ok:{"success":true,"accountId":"X","costs":{"commissionPerContract":null,"commissionPerRoot":{},)"
            R"("pointValues":{},"commissionsSkipped":false}})");
  EXPECT_EQ(cell("SELECT commissions||'|'||symbol_mappings FROM accounts"), "{}|{}");
  for (std::string id : {"all", "", "Y"}) {
    EXPECT_EQ(run("save_account_costs", R"({"accountId":")" + id + R"(","costs":{}})"),
              "error:That account no longer exists");
    EXPECT_EQ(run("recalculate_account_commissions", R"({"accountId":")" + id + R"("})"),
              "error:That account no longer exists");
  }
}

// Only the trade whose result was calculated is priced again. The other is marked "broker-net" and
// keeps its commission of 7 and net of 591.8 throughout.
TEST_F(AccountCommandsTest, RecalculationPricesRatedTradesAgain) {
  execute("INSERT INTO accounts(account_id,name,commissions,symbol_mappings) VALUES ('X','Main','{}','{}')");
  core::Trade t;
  t.account = "X";
  t.symbol = "NQH5";
  t.side = "Long";
  t.qty = 3;
  t.gross_pnl = 600;
  t.fees = 1.2;
  t.net_pnl = 598.8;
  t.pnl_source = "calculated:none";
  insert(t);
  core::Trade broker = t;
  broker.pnl_source = "broker-net";
  broker.commission = 7;
  broker.net_pnl = 591.8;
  insert(broker);
  // quote() turns a missing commission into the text NULL. Without it the joined row would be NULL
  // and group_concat would drop the trade from the result.
  const std::string rows =
      "SELECT group_concat(quote(commission)||'|'||net_pnl||'|'||pnl_source, ';') FROM trades";

  // This is an assertion because the amounts below mean nothing unless the rate was saved.
  ASSERT_EQ(run("save_account_costs", R"({"accountId":"X","costs":{"commissionPerContract":4.5}})").substr(0, 20),
            R"(ok:{"success":true,")");
  EXPECT_EQ(run("recalculate_account_commissions", R"({"accountId":"X"})"),
            R"(ok:{"success":true,"accountId":"X","count":1})");
  // Three contracts at 4.5 make 13.5, and 600 - 13.5 - 1.2 leaves 585.3. The source changes to
  // "calculated:rate".
  EXPECT_EQ(cell(rows), "13.5|585.3|calculated:rate;7.0|591.8|broker-net");

  ASSERT_EQ(run("save_account_costs", R"({"accountId":"X","costs":{}})").substr(0, 20), R"(ok:{"success":true,")");
  EXPECT_EQ(run("recalculate_account_commissions", R"({"accountId":"X"})"),
            R"(ok:{"success":true,"accountId":"X","count":1})");
  // With the rate removed, the commission goes back to NULL rather than 0, and the net to 600 -
  // 1.2 = 598.8.
  EXPECT_EQ(cell(rows), "NULL|598.8|calculated:none;7.0|591.8|broker-net");
  // The costs have not changed since the last run, so no trade is counted.
  EXPECT_EQ(run("recalculate_account_commissions", R"({"accountId":"X"})"),
            R"(ok:{"success":true,"accountId":"X","count":0})");
}

}  // namespace
}  // namespace quillmark::desktop
