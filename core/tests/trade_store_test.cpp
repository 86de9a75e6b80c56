// Storing and reading trades, settings, journal rows and strategies in a real database.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>

#include "core/db.h"
#include "core/journal_rows.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/settings.h"
#include "core/timezones.h"

namespace bj = boost::json;
using namespace quillmark::core;

namespace {

// A new workspace database in memory, at the current schema version.
Database fresh_db() {
  // SQLite gives each ":memory:" open its own private database, so no rows carry over from one
  // test to another.
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  // init_database takes the connection by value and hands it back inside a result. The error text
  // after the checks is built only when a check fails, so error() is not called on a success.
  auto db = init_database(Database(raw));
  EXPECT_TRUE(db) << describe_error(db.error());
  return std::move(*db);
}

// Unwraps a result without ending the test. A failure is recorded with its error text and an empty
// T{} comes back, so later checks still run on a valid object; T must therefore be default
// constructible.
template <class T>
T value_of(Result<T> r) {
  EXPECT_TRUE(r) << describe_error(r.error());
  return r ? std::move(*r) : T{};
}

// Success becomes the text "(ok)", so one string comparison can demand either an exact error or no
// error, and a mismatch prints something readable.
std::string error_of(const auto& r) { return r ? std::string("(ok)") : describe_error(r.error()); }

// One cell of the last stored trade: its SQLite type and its text.
std::string cell(Database& db, std::string_view column, std::int64_t row) {
  // typeof keeps apart values that print alike, and quote writes the value as an SQL literal: a
  // missing value gives "null:NULL", an empty string "text:''" and a false flag "integer:0". The
  // column is joined into the SQL because a parameter cannot stand for a column name, while the
  // row is bound as ?1.
  return value_of(db.query_row("SELECT typeof(" + std::string(column) + ")||':'||quote(" + std::string(column) +
                                   ") FROM trades WHERE row_index=?1",
                               [](const Statement& r) { return std::string(r.column_text(0)); }, row));
}

// 8-4-4-4-12 lower-case hex digits, version 4, RFC 9562 variant.
bool is_uuid4(const std::string& s) {
  // The length test comes first because the fixed positions 14 and 19 are read at the end.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Comparing the two booleans refuses a missing dash at these four positions as well as a stray
    // dash anywhere else.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    // isdigit is undefined for negative char values, hence the cast. Upper-case A to F fails here
    // too.
    if (!dash && !std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'a' || s[i] > 'f')) return false;
  }
  // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
  // variant's leading bits 10 leave just 8, 9, a or b.
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

// Leaves trade_id and entry_time empty on purpose, so a test sees a generated id and the date as
// given unless it sets them itself.
Trade sample() {
  Trade t;
  t.date = "2024-05-02";
  t.symbol = "ES";
  t.side = "Long";
  t.qty = 2;
  t.entry = 100;
  t.exit = 101;
  t.multiplier = 50;
  t.account = "A";
  t.flags = {"custom"};
  t.fills = json::SharedValue(bj::value{{{"id", "f1"}, {"qty", 2}, {"price", 100.25}}});
  t.mistakes = {"late"};
  t.entry_quality = 3;
  t.risk_followed = true;
  return t;
}

// There is no WHERE, so every trade changes; the callers keep one trade in the table. Plain SQL
// puts in values that a Trade record cannot carry, such as a 7 for a yes/no field. A failed ASSERT
// leaves this helper, not the calling test.
void set_column(Database& db, std::string_view assignment) {
  ASSERT_TRUE(db.execute_batch("UPDATE trades SET " + std::string(assignment)));
}

}  // namespace

TEST(TradeStore, InsertGivesIdentityAndAlignsTheDate) {
  Database db = fresh_db();
  Trade t = sample();
  // The caller's row index must be ignored: the two inserts below land in rows 2 and 3, not 99.
  t.row_index = 99;
  ASSERT_TRUE(insert_trade(db, t));
  EXPECT_EQ(db.last_insert_rowid(), 2);  // the first trade ever stored
  ASSERT_TRUE(insert_trade(db, t));
  // The generated id goes to the table alone. Since t still has an empty id, the second insert of
  // the same record gets a different one.
  EXPECT_EQ(t.trade_id, "");  // the caller's record is unchanged
  auto trades = value_of(read_trade_rows(db));
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_TRUE(is_uuid4(trades[0].trade_id)) << trades[0].trade_id;
  EXPECT_TRUE(is_uuid4(trades[1].trade_id)) << trades[1].trade_id;
  EXPECT_NE(trades[0].trade_id, trades[1].trade_id);
  EXPECT_EQ(trades[0].row_index, 2);
  EXPECT_EQ(trades[1].row_index, 3);
  EXPECT_EQ(trades[0].date, "2024-05-02");  // no entryTime: date as given

  // A single space is not an empty id, so it is stored as it is. The entry time replaces the
  // sample's date: 2024-05-02 gives way to 2024-05-01 09:30:00 in date_time.
  Trade timed = sample();
  timed.trade_id = " ";
  timed.entry_time = "2024-05-01 09:30:00";
  ASSERT_TRUE(insert_trade(db, timed));
  std::int64_t row = db.last_insert_rowid();
  EXPECT_EQ(cell(db, "date_time", row), "text:'2024-05-01 09:30:00'");
  EXPECT_EQ(cell(db, "trade_id", row), "text:' '");
}

// Three rows come from one record that is changed between inserts, so whatever is not set again
// carries over from a to b and c.
TEST(TradeStore, StoresEachValueInItsForm) {
  Database db = fresh_db();
  Trade t = sample();
  t.risk_followed.reset();
  t.qty.reset();
  t.flags.clear();
  // A default SharedValue is stored as the four letters null in a text cell, unlike the reset
  // optionals, which become SQL NULL.
  t.fills = json::SharedValue();
  ASSERT_TRUE(insert_trade(db, t));
  std::int64_t a = db.last_insert_rowid();
  t.risk_followed = false;
  t.outcome_override = "";
  // SQLite can hold an infinite real, so the NULL expected for row b has to come from insert_trade
  // and not from the database.
  t.net_pnl = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(insert_trade(db, t));
  std::int64_t b = db.last_insert_rowid();
  t.risk_followed = true;
  t.outcome_override = "breakeven";
  ASSERT_TRUE(insert_trade(db, t));
  std::int64_t c = db.last_insert_rowid();

  // The answer has three states, and NULL must stay distinct from 0, or "not answered" would read
  // back as "no".
  EXPECT_EQ(cell(db, "risk_followed", a), "null:NULL");
  EXPECT_EQ(cell(db, "risk_followed", b), "integer:0");
  EXPECT_EQ(cell(db, "risk_followed", c), "integer:1");
  EXPECT_EQ(cell(db, "quantity", a), "null:NULL");
  EXPECT_EQ(cell(db, "net_pnl", b), "null:NULL");
  EXPECT_EQ(cell(db, "entry_quality", a), "real:3.0");
  EXPECT_EQ(cell(db, "flags", a), "text:'[]'");
  EXPECT_EQ(cell(db, "fills", a), "text:'null'");
  EXPECT_EQ(cell(db, "mistakes", a), "text:'[\"late\"]'");
  // No override and an empty override are different values: NULL for the first, an empty text for
  // the second.
  EXPECT_EQ(cell(db, "outcome_override", a), "null:NULL");
  EXPECT_EQ(cell(db, "outcome_override", b), "text:''");
  EXPECT_EQ(cell(db, "notes", a), "text:''");
}

TEST(TradeStore, ReadsBackWhatWasStored) {
  Database db = fresh_db();
  Trade t = sample();
  t.trade_id = "t-1";
  t.entry_time = "2024-05-01 09:30";
  t.exit_time = "2024-05-01 10:00";
  t.notes = "caf\xC3\xA9";
  t.outcome_override = "not_breakeven";
  ASSERT_TRUE(insert_trade(db, t));
  auto back = value_of(read_trade_rows(db));
  ASSERT_EQ(back.size(), 1u);
  // The expected record is the input with just two fields changed, the assigned row and the date
  // taken from the entry time. Comparing whole records catches a field that is lost or swapped
  // between writing and reading.
  Trade expected = t;
  expected.row_index = 2;
  expected.date = t.entry_time;
  EXPECT_EQ(back[0], expected);
  // Reading the rows alone leaves outcome and band unset; load_trades fills them in from the
  // settings.
  EXPECT_FALSE(back[0].outcome);
  EXPECT_FALSE(back[0].breakeven_band_cents);
}

TEST(TradeStore, ReadsCellsByStorageClassAndTag) {
  Database db = fresh_db();
  ASSERT_TRUE(insert_trade(db, sample()));
  // 1e999 overflows a double to infinity, which must read as no value for either sign. A flag of 7
  // counts as true because it is not zero, and the byte ff can never occur in valid UTF-8.
  set_column(db, "risk_followed=7, exit_price=1e999, fees=-1e999, entry_price=CAST(3 AS INTEGER), "
                 "notes=CAST(x'6361ff' AS TEXT)");
  auto t = value_of(read_trade_rows(db));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].risk_followed, true);
  EXPECT_FALSE(t[0].exit);
  EXPECT_FALSE(t[0].fees);
  EXPECT_EQ(t[0].entry, 3.0);
  EXPECT_EQ(t[0].notes, "ca\xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
  // The same row is rewritten to show the other two states of the flag, 0 as false and NULL as
  // unanswered.
  set_column(db, "risk_followed=0");
  EXPECT_EQ(value_of(read_trade_rows(db))[0].risk_followed, false);
  set_column(db, "risk_followed=NULL");
  EXPECT_FALSE(value_of(read_trade_rows(db))[0].risk_followed);
}

TEST(TradeStore, RefusesRowsItCannotRead) {
  struct Case {
    const char* assignment;
    const char* error;
  };
  // Columns holding JSON are parsed before the types are checked, so the error does not simply
  // follow column order. The column number in a message counts the characters read: '' stops at 0,
  // and '[1,' at 3.
  const Case cases[] = {
      {"flags=''", "Invalid data: EOF while parsing a value at line 1 column 0"},
      {"symbol=NULL", "Invalid data: invalid type: null, expected a string"},
      {"screenshot=x'00'", "Unexpected database value"},
      {"quantity='abc'", "Invalid data: invalid type: string \"abc\", expected f64"},
      {"entry_quality=NULL", "Invalid data: invalid type: null, expected f64"},
      {"context='[1]'", "Invalid data: invalid type: integer `1`, expected a string"},
      {"mistakes='{}'", "Invalid data: invalid type: map, expected a sequence"},
      {"risk_followed='yes'", "Invalid data: invalid type: string \"yes\", expected a boolean"},
      // A column that does not even parse wins over a value of the wrong type before it.
      {"symbol=NULL, flags='[1,'", "Invalid data: EOF while parsing a value at line 1 column 3"},
      {"symbol=NULL, fills=x'01'", "Unexpected database value"},
      // Among values of the wrong type the first column wins.
      {"quantity='x', side=NULL", "Invalid data: invalid type: null, expected a string"},
  };
  Database db = fresh_db();
  ASSERT_TRUE(insert_trade(db, sample()));
  ASSERT_TRUE(insert_trade(db, sample()));
  for (const auto& c : cases) {
    // The reads below run on the same connection, so they see the uncommitted damage. Leaving the
    // loop body without a commit undoes it, and each case starts from two good trades.
    auto damage = Transaction::begin(db);  // rolled back after each case
    ASSERT_TRUE(damage);
    // Just the second trade is damaged. One unreadable row must fail the whole read instead of
    // giving a shorter list.
    ASSERT_TRUE(db.execute_batch("UPDATE trades SET " + std::string(c.assignment) + " WHERE row_index=3"));
    EXPECT_EQ(error_of(read_trade_rows(db)), c.error) << c.assignment;
    EXPECT_EQ(error_of(load_trades(db)), c.error) << c.assignment;
  }
  // Both trades read again, which shows that no case left its damage behind.
  EXPECT_EQ(value_of(read_trade_rows(db)).size(), 2u);
}

TEST(TradeList, SettlesOutcomeBandAndDay) {
  Database db = fresh_db();
  // Amounts turn into whole cents: 2.5 gives a band of 250, and 0.004 is 0.4 cents and gives 0.
  // Account R uses mode "r", yet its trade below gets 700 from the amount of 7.
  ASSERT_TRUE(save_setting(db, "breakeven",
                           value_of(json::parse(R"({"default":{"amount":1},"accounts":{"A":{"amount":2.5},
                                                   "B":{"amount":0.004},"R":{"mode":"r","r":0.1,"amount":7}}})"))));
  ASSERT_TRUE(save_setting(db, "tradingDayStart", "18:00"));
  struct Row {
    const char* account;
    double pnl;
    const char* time;
    std::int64_t band;
    const char* outcome;
    const char* day;
  };
  // The band includes its edge: 2.50 against 250 cents is breakeven, while one cent against 0 is a
  // win and -1.01 against 100 a loss. Account "a" is not "A" and takes the default. A time from
  // 18:00:00 on belongs to the next day, even across a year end; 17:59:59 does not, and a bare
  // date gets no day.
  const Row rows[] = {
      {"A", 2.5, "2024-03-05 18:00:00", 250, "breakeven", "2024-03-06"},
      {"B", 0.01, "2024-03-05 17:59:59", 0, "win", "2024-03-05"},
      {"a", 0.99, "2024-12-31 23:00", 100, "breakeven", "2025-01-01"},
      {"", -1.01, "2024-03-05", 100, "loss", ""},
      {"R", 7, "2024-03-05T22:15:00.000Z", 700, "breakeven", "2024-03-06"},
  };
  // The trades are stored in table order and the list comes back in row order, so list[i] can be
  // checked against rows[i].
  for (const auto& r : rows) {
    Trade t;
    t.account = r.account;
    t.side = "Short";
    t.net_pnl = r.pnl;
    t.entry_time = r.time;
    ASSERT_TRUE(insert_trade(db, t));
  }
  // With neither a net result nor prices there is nothing to judge, so the outcome stays empty,
  // though band and day are still filled in.
  Trade unresolved;
  unresolved.account = "A";
  unresolved.entry_time = "2024-03-05 09:00";
  ASSERT_TRUE(insert_trade(db, unresolved));

  auto list = value_of(load_trades(db));
  ASSERT_EQ(list.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].breakeven_band_cents, rows[i].band) << i;
    ASSERT_TRUE(list[i].outcome) << i;
    EXPECT_EQ(outcome_label(*list[i].outcome), rows[i].outcome) << i;
    EXPECT_EQ(list[i].day, rows[i].day) << i;
  }
  EXPECT_FALSE(list[5].outcome);
  EXPECT_EQ(list[5].breakeven_band_cents, 250);
  EXPECT_EQ(list[5].day, "2024-03-05");

  // Read as stored, the built-in rule decides; from the list, the stored rule.
  auto plain = value_of(read_trade_rows(db));
  // One trade of 2.50 gives two answers because load_trades put the band of 250 on its copy, while
  // the plain copy carries none.
  EXPECT_EQ(outcome_label(*trade_outcome(plain[0])), "win");
  EXPECT_EQ(outcome_label(*trade_outcome(list[0])), "breakeven");

  // Calendar days leave every day empty.
  ASSERT_TRUE(save_setting(db, "tradingDayStart", "00:00"));
  for (const auto& t : value_of(load_trades(db))) EXPECT_EQ(t.day, "");
}

TEST(TradeList, EmptyTableStillReadsTheSettings) {
  Database db = fresh_db();
  EXPECT_TRUE(value_of(read_trade_rows(db)).empty());
  EXPECT_TRUE(value_of(load_trades(db)).empty());
  // The broken value sits under a key no trade uses. load_trades still fails, even without trades,
  // because it reads the whole settings table; read_trade_rows never looks there.
  ASSERT_TRUE(db.execute("INSERT INTO settings VALUES ('x','{oops')"));
  EXPECT_EQ(error_of(read_trade_rows(db)), "(ok)");
  EXPECT_EQ(error_of(load_trades(db)), "Invalid data: key must be a string at line 1 column 2");
}

TEST(Settings, KeysValuesAndOrder) {
  Database db = fresh_db();
  EXPECT_TRUE(value_of(load_settings(db)).empty());
  std::string k200(200, 'k'), k201(201, 'k');
  std::string wide100, wide101;
  // Each of these characters takes two bytes, so wide100 is exactly 200 bytes long. wide101 has
  // 101 characters but 202 bytes and is refused, which shows that the limit of 200 counts bytes.
  for (int i = 0; i < 100; ++i) wide100 += "\xC3\xA9";
  wide101 = wide100 + "\xC3\xA9";
  EXPECT_TRUE(save_setting(db, k200, 1));
  EXPECT_TRUE(save_setting(db, wide100, 2));
  for (const std::string& bad : {k201, wide101, std::string()}) {
    auto r = save_setting(db, bad, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(describe_error(r.error()), "Invalid settings key");
  }
  ASSERT_TRUE(save_setting(db, "tradingDayStart", "18:00"));
  // A null is a stored value, not a removal: the key is expected in the loaded map.
  ASSERT_TRUE(save_setting(db, "nothing", nullptr));
  // Keys are not trimmed, so " spaced " and "spaced" are two settings.
  ASSERT_TRUE(save_setting(db, " spaced ", "a"));
  ASSERT_TRUE(save_setting(db, "spaced", "b"));
  // Saving this key succeeds, but load_settings leaves it out, as the key list below shows.
  ASSERT_TRUE(save_setting(db, "timeShiftUndo", bj::object{{"x", 1}}));
  ASSERT_TRUE(save_setting(db, "layout", value_of(json::parse(R"({"b":[1,2.5],"a":{"z":true,"y":null}})"))));
  ASSERT_TRUE(save_setting(db, k200, "again"));  // keeps its first place

  auto stored = value_of(db.query_row("SELECT value FROM settings WHERE key='layout'",
                                      [](const Statement& r) { return std::string(r.column_text(0)); }));
  // The text keeps the member order b before a, so saving must not sort object keys.
  EXPECT_EQ(stored, R"({"b":[1,2.5],"a":{"z":true,"y":null}})");
  EXPECT_EQ(value_of(db.query_row("SELECT COUNT(*) FROM settings WHERE key=?1",
                                  [](const Statement& r) { return r.column_int64(0); }, k200)),
            1);

  SettingsMap s = value_of(load_settings(db));
  std::vector<std::string> keys;
  for (const auto& m : s) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{k200, wide100, "tradingDayStart", "nothing", " spaced ", "spaced", "layout"}));
  EXPECT_EQ(s.at(k200), "again");
  EXPECT_TRUE(s.at("nothing").is_null());
  EXPECT_EQ(json::to_string(s.at("layout")), stored);

  // One value that does not parse fails the whole load instead of being skipped.
  ASSERT_TRUE(db.execute("UPDATE settings SET value='[1,' WHERE key='spaced'"));
  EXPECT_EQ(error_of(load_settings(db)), "Invalid data: EOF while parsing a value at line 1 column 3");
}

TEST(JournalRows, InDateOrder) {
  Database db = fresh_db();
  EXPECT_TRUE(value_of(load_journal_rows(db)).empty());
  // Stored out of order, so the sorted result cannot come from insertion order.
  for (const char* d : {"2024-03-10", "2024-03-02", "2024-03-05"})
    ASSERT_TRUE(db.execute("INSERT INTO journal VALUES (?1,?2,'Calm')", d, std::string("notes ") + d));
  auto rows = value_of(load_journal_rows(db));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (JournalRow{"2024-03-02", "notes 2024-03-02", "Calm"}));
  EXPECT_EQ(rows[1].date, "2024-03-05");
  EXPECT_EQ(rows[2].date, "2024-03-10");
  // A blob in a text column is an error, not an empty note. The index in the message counts from
  // 0, so 1 is the second column.
  ASSERT_TRUE(db.execute("INSERT INTO journal VALUES ('2024-03-11',x'00','')"));
  EXPECT_EQ(error_of(load_journal_rows(db)), "Database error: Invalid column type Blob at index: 1, name: daily_notes");
}

TEST(Strategies, InCreationOrderWithTheirLists) {
  Database db = fresh_db();
  EXPECT_TRUE(value_of(load_strategies(db)).empty());
  auto add = [&](const char* name, const char* confluences, const char* examples) {
    // The lower-cased name fills the second column. Every row gets the same timestamp text, so the
    // order of the list cannot come from it.
    ASSERT_TRUE(db.execute("INSERT INTO strategies VALUES (?1,lower(?1),'d',?2,'#fff','2024-01-01T00:00:00+00:00',?3)",
                           name, confluences, examples));
  };
  add("Zeta", R"(["VWAP","Trend"])", R"(["s1"])");
  // Examples that are an object or an empty text read as an empty list. Confluences are stricter,
  // as the "Bad" row shows: a number in that list fails the whole load.
  add("Alpha", "[]", "{}");
  add("Mid", "[]", "");
  auto list = value_of(load_strategies(db));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (Strategy{"Zeta", "d", {"VWAP", "Trend"}, "#fff", "2024-01-01T00:00:00+00:00", {"s1"}}));
  EXPECT_EQ(list[1].name, "Alpha");
  EXPECT_TRUE(list[1].confluences.empty());
  EXPECT_TRUE(list[1].examples.empty());
  EXPECT_TRUE(list[2].examples.empty());
  add("Bad", "[1]", "[]");
  EXPECT_EQ(error_of(load_strategies(db)), "Invalid data: invalid type: integer `1`, expected a string");
}

TEST(FileZones, AccountZoneFromTheAccountsTable) {
  Database db = fresh_db();
  // A NULL zone is a successful read without a value, while an unknown account is an error. A
  // failed read would also give an empty optional, but value_of records the failure.
  ASSERT_TRUE(db.execute("INSERT INTO accounts(account_id,name,file_timezone) VALUES ('a','A','mt-server'),('b','B',NULL)"));
  EXPECT_EQ(value_of(account_file_zone(db, "a")), "mt-server");
  EXPECT_EQ(value_of(account_file_zone(db, "b")), std::nullopt);
  EXPECT_EQ(error_of(account_file_zone(db, "c")), "Database error: Query returned no rows");
}
