// Trades typed in by hand: the form's checks in their order, the P&L rule and its
// rounding, and what is stored (account, currency, batch) on a workspace database.
#include "core/import/manual.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/db_fixtures.h"
#include "testing/import_files.h"

namespace bj = boost::json;
using namespace quillmark::core;

namespace {

// The valid baseline that the tests below alter: a long trade with no typed net P&L, so the result
// comes from (101.5 - 100) * 2 * 20 - 4.2 = 55.8. The padded lower-case symbol makes successful
// cases depend on trimming and upper-casing as well.
ManualTrade form() {
  ManualTrade t;
  t.date = "2024-02-05";
  t.time = "09:30";
  t.symbol = " nq ";
  t.side = "buy";
  t.qty = 2;
  t.entry = 100;
  t.exit = 101.5;
  t.multiplier = 20;
  t.fees = 4.2;
  return t;
}

// Repeats a whole string, which the std::string(n, c) constructor cannot do for letters such as
// "ß" that take more than one byte. A count of zero gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Folds success and failure into one string, so a table can list accepted and refused forms in the
// same column.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : describe_error(r.error());
}

// The exact message shows which check fired, so the table pins both the wording and the order of
// the checks.
TEST(ManualTrade, RefusesTheFirstBadField) {
  struct Case { std::function<void(ManualTrade&)> change; std::string error; };
  // The edges show what is measured. 17 "ß" are refused because the symbol is counted after
  // upper-casing. 2000 "é" take 4000 bytes yet pass, so notes are counted in characters, while
  // 2000 letters plus a space fail, so the trailing space counts too. Fees of -0.0 pass because
  // negative zero is not below zero. The last two refusals have no typed net P&L and lack one
  // figure needed to calculate it.
  const Case cases[] = {
      {[](ManualTrade& t) { t.symbol = "   "; }, "Enter a symbol of up to 32 characters"},
      {[](ManualTrade& t) { t.symbol = std::string(33, 'a'); }, "Enter a symbol of up to 32 characters"},
      {[](ManualTrade& t) { t.symbol = repeat("ß", 17); }, "Enter a symbol of up to 32 characters"},  // 34 once upper-cased
      {[](ManualTrade& t) { t.side = "flat"; }, "Choose Long or Short"},
      {[](ManualTrade& t) { t.date = "2024-02-30"; }, "Enter a valid date"},
      {[](ManualTrade& t) { t.date = "05/02/2024"; }, "Enter a valid date"},
      {[](ManualTrade& t) { t.date = "24-02-05"; }, "Enter a valid date"},
      {[](ManualTrade& t) { t.time = "9.30"; }, "Enter the time as HH:MM"},
      {[](ManualTrade& t) { t.time = "24:00"; }, "Enter the time as HH:MM"},
      {[](ManualTrade& t) { t.qty = 0; }, "Quantity must be a positive number"},
      {[](ManualTrade& t) { t.entry = -1; }, "Entry price must be a positive number"},
      {[](ManualTrade& t) { t.exit = std::nan(""); }, "Exit price must be a positive number"},
      {[](ManualTrade& t) { t.multiplier = -1; }, "Multiplier must be a positive number"},
      {[](ManualTrade& t) { t.fees = -0.01; }, "Fees cannot be negative"},
      {[](ManualTrade& t) { t.net_pnl = INFINITY; }, "Net P&L must be a number"},
      {[](ManualTrade& t) { t.setup = std::string(81, 's'); }, "Strategy or notes are too long"},
      {[](ManualTrade& t) { t.notes = std::string(2000, 'n') + " "; }, "Strategy or notes are too long"},
      {[](ManualTrade& t) { t.exit.reset(); }, "Enter Net P&L, or entry, exit and quantity to calculate it"},
      {[](ManualTrade& t) { t.qty.reset(); }, "Enter Net P&L, or entry, exit and quantity to calculate it"},
      // The first failure wins: side before quantity.
      {[](ManualTrade& t) { t.side = ""; t.qty = 0; }, "Choose Long or Short"},
      // Accepted edges.
      {[](ManualTrade& t) { t.setup = std::string(80, 's'); t.notes = repeat("é", 2000); t.fees = -0.0; }, "ok"},
      {[](ManualTrade& t) { t.symbol = std::string(32, 'a'); t.time = "9:5"; t.date = "2024-2-29"; }, "ok"},
  };
  // A fresh form for each case keeps one edit from leaking into the next. The index is printed
  // because a lambda has no readable name.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ManualTrade t = form();
    cases[i].change(t);
    EXPECT_EQ(outcome(manual::build(t)), cases[i].error) << "case " << i;
  }
}

// A typed net P&L wins even when entry, exit and quantity are all present, and pnl_source records
// which way was taken. For the short side the price move counts against the trade before fees:
// -(1.5 * 2 * 20) - 4.2 = -64.2.
TEST(ManualTrade, WorksOutOrRoundsTheNetPnl) {
  struct Case { std::function<void(ManualTrade&)> change; double pnl; std::string source, date_time; };
  // Halves round away from zero, so 0.125 gives 0.13 and -0.125 gives -0.13. 1.005 gives 1.0
  // because the nearest double lies just below 1.005. A time without seconds gains ":00", and an
  // empty time leaves the date alone.
  const Case cases[] = {
      {[](ManualTrade&) {}, 55.8, "manual-calculated", "2024-02-05 09:30:00"},
      {[](ManualTrade& t) { t.side = "S"; }, -64.2, "manual-calculated", "2024-02-05 09:30:00"},
      // Without a multiplier NQ moves its point value, 20 a point.
      {[](ManualTrade& t) { t.multiplier.reset(); t.fees.reset(); t.time = "09:30:15"; }, 60, "manual-calculated",
       "2024-02-05 09:30:15"},
      {[](ManualTrade& t) { t.net_pnl = 0.125; t.exit.reset(); t.time = ""; }, 0.13, "manual-net", "2024-02-05"},
      {[](ManualTrade& t) { t.net_pnl = -0.125; }, -0.13, "manual-net", "2024-02-05 09:30:00"},
      {[](ManualTrade& t) { t.net_pnl = 1.005; }, 1.0, "manual-net", "2024-02-05 09:30:00"},
      {[](ManualTrade& t) { t.time = " 9:30 "; t.date = "2024-2-5"; }, 55.8, "manual-calculated", "2024-02-05 09:30:00"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ManualTrade t = form();
    cases[i].change(t);
    auto built = manual::build(t);
    // Must come before the reads through built, which holds no trade after an error; it also ends
    // the test at the first refused case.
    ASSERT_TRUE(built) << "case " << i << ": " << outcome(built);
    // Compared exactly, without a tolerance, so the result has to be the very double that the
    // two-decimal literal gives.
    EXPECT_EQ(built->net_pnl, cases[i].pnl) << "case " << i;
    EXPECT_EQ(built->pnl_source, cases[i].source) << "case " << i;
    EXPECT_EQ(built->date_time, cases[i].date_time) << "case " << i;
  }
}

// Forms a trader could send: the contract's point value when no multiplier is typed, a
// P&L too large to store refused, and no negative zero in the reply.
TEST(ManualTrade, DefaultsAndLimitsOfTheFigures) {
  auto forms = json::parse(quillmark::fixtures::fixture_text("imports/manual-forms.json"));
  ASSERT_TRUE(forms);
  // Runs a named form through the JSON reader and then the builder. EXPECT is used because ASSERT
  // returns without a value, which a lambda with a result cannot do. A name absent from the
  // fixture makes at() throw.
  auto build = [&](std::string_view name) {
    auto t = read_manual_trade(forms->as_object().at(name));
    EXPECT_TRUE(t) << name;
    return manual::build(*t);
  };
  auto nq = build("nqWithoutMultiplier");
  ASSERT_TRUE(nq);
  // The multiplier that was used is written back to the built trade, so the stored row agrees with
  // its P&L.
  EXPECT_EQ(nq->multiplier, 20);
  EXPECT_EQ(nq->net_pnl, 60);
  auto stock = build("stockWithoutMultiplier");
  ASSERT_TRUE(stock);
  EXPECT_EQ(stock->multiplier, 1);
  EXPECT_EQ(stock->net_pnl, 3);
  EXPECT_EQ(outcome(build("netTooLarge")), "Net P&L must be a number");
  EXPECT_EQ(outcome(build("productTooLarge")), "Net P&L must be a number");
  auto zero = build("negativeZero");
  ASSERT_TRUE(zero);
  // -0.0 == 0.0 is true, so an equality check would miss a negative zero; only the sign bit shows
  // it, and the reply would carry the minus sign.
  EXPECT_FALSE(std::signbit(zero->net_pnl));
  EXPECT_EQ(json::to_string(manual_trade_reply_json({1, "manual-x", zero->net_pnl, "a"})),
            R"({"rowIndex":1,"batchId":"manual-x","netPnl":0.0,"account":"a"})");
}

TEST(ManualTrade, ReadsTheFormStrictly) {
  struct Case { std::string json, result; };
  // Null is fine for a number but not for a text field, unknown keys are ignored, and text holding
  // a number is not converted. An array is also accepted, with its values taken by position and
  // the missing tail left at defaults.
  const Case cases[] = {
      {R"({"symbol":"ES","qty":2,"entry":null,"other":[1]})", "ok"},
      {R"(["2024-02-05","09:30","","ES","Long",1])", "ok"},
      {R"({"symbol":null})", "invalid type: null, expected a string"},
      {R"({"qty":"2"})", "invalid type: string \"2\", expected f64"},
      {R"("x")", "invalid type: string \"x\", expected struct ManualTrade"},
      {R"(null)", "invalid type: null, expected struct ManualTrade"},
  };
  for (const auto& c : cases) {
    auto r = read_manual_trade(bj::parse(c.json));
    // The reader's error is already plain text, so outcome(), which describes a core error, does
    // not apply.
    EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.json;
  }
  auto r = read_manual_trade(bj::parse(R"({"symbol":"ES","qty":2})"));
  EXPECT_EQ(r->qty, 2.0);
  // An absent figure must stay empty and not become 0: build() answers a zero quantity and a
  // missing quantity with different messages.
  EXPECT_FALSE(r->entry);
}

// Googletest makes a new fixture object for each test, so every test starts with its own in-memory
// workspace and sees no rows from another.
class ManualTradeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = quillmark::fixtures::open_memory_workspace();
    ASSERT_TRUE(opened);
    db = std::move(*opened);
  }
  // Reading can fail in two ways, a database error or no such row, hence the double check. An
  // empty Trade is returned then, so the caller's comparisons fail instead of dereferencing
  // nothing.
  Trade stored(std::int64_t row) {
    auto t = read_trade_row(db, row);
    EXPECT_TRUE(t && *t);
    return t && *t ? **t : Trade{};
  }
  Database db;
};

TEST_F(ManualTradeStoreTest, StoresTheTradeAsABatchOfItsOwn) {
  auto first = insert_manual_trade(db, form());
  ASSERT_TRUE(first) << outcome(first);
  Trade t = stored(first->row_index);
  EXPECT_EQ(t.symbol, "NQ");
  EXPECT_EQ(t.symbol_raw, "NQ");
  EXPECT_EQ(t.side, "Long");
  EXPECT_EQ(t.date, "2024-02-05 09:30:00");
  EXPECT_EQ(t.entry_time, "2024-02-05 09:30:00");
  EXPECT_EQ(t.pnl_source, "manual-calculated");
  EXPECT_EQ(t.net_pnl, 55.8);
  EXPECT_EQ(t.multiplier, 20.0);
  EXPECT_EQ(t.account, "");  // no accounts at all
  EXPECT_EQ(t.currency, "USD");
  EXPECT_EQ(t.import_batch, first->batch_id);
  EXPECT_TRUE(first->batch_id.starts_with("manual-"));
  // The prefix "manual-" is 7 characters long, which leaves 36 for the part that differs between
  // batches.
  EXPECT_EQ(first->batch_id.size(), 7u + 36u);
  EXPECT_TRUE(t.fills.is_null());
  // Unset, not false: the form has no such answer, and false would claim that the risk rule was
  // broken.
  EXPECT_FALSE(t.risk_followed);
  EXPECT_FALSE(t.outcome_override);
  EXPECT_EQ(json::to_string(manual_trade_reply_json(*first)),
            R"({"rowIndex":)" + std::to_string(first->row_index) + R"(,"batchId":")" + first->batch_id +
                R"(","netPnl":55.8,"account":""})");

  ManualTrade plain = form();
  plain.multiplier.reset();
  auto second = insert_manual_trade(db, plain);
  ASSERT_TRUE(second);
  // The second form differs only by its missing multiplier, which resolves to the same 20, yet it
  // gets a batch and a trade id of its own. Equal-looking manual trades are not merged.
  EXPECT_NE(second->batch_id, first->batch_id);
  EXPECT_NE(stored(second->row_index).trade_id, t.trade_id);
  EXPECT_EQ(stored(second->row_index).multiplier, 20.0);  // NQ's point value
}

TEST_F(ManualTradeStoreTest, SettlesTheAccountBeforeItsCurrency) {
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts VALUES ('eur-acc','A','','local','','','EUR','{}','{}','null','2024-01-01');"
      "INSERT INTO accounts VALUES ('plain','B','','local','','','','{}','{}','null','2024-01-01');"));
  struct Case { std::string account, currency, stored_account, stored_currency; };
  // A typed currency beats the account's own, and an account with an empty currency falls back to
  // USD. The account therefore has to be settled first: an empty form takes EUR from 'eur-acc',
  // which was itself filled in.
  const Case cases[] = {
      {"", "", "eur-acc", "EUR"},
      {" plain ", "", "plain", "USD"},
      {"eur-acc", " gbp ", "eur-acc", "GBP"},
      {"=X", "=x", "=X", "=X"},  // not looked up; the currency is stored as typed, upper-cased
  };
  // All cases insert into the same database, so each reads back its own row by the returned index.
  for (const auto& c : cases) {
    ManualTrade f = form();
    f.account = c.account;
    f.currency = c.currency;
    auto r = insert_manual_trade(db, f);
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(r->account, c.stored_account);
    Trade t = stored(r->row_index);
    EXPECT_EQ(t.account, c.stored_account);
    EXPECT_EQ(t.currency, c.stored_currency) << c.account;
  }
}

TEST_F(ManualTradeStoreTest, RefusalsAndFailuresStoreNothing) {
  ManualTrade bad = form();
  bad.side = "flat";
  EXPECT_EQ(outcome(insert_manual_trade(db, bad)), "Choose Long or Short");
  // In SQLite, RAISE(FAIL) stops the statement but leaves an open transaction open. The
  // in_transaction() check below therefore shows that the insert code ended it itself.
  ASSERT_TRUE(db.execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON trades BEGIN SELECT RAISE(FAIL,'no'); END"));
  EXPECT_EQ(outcome(insert_manual_trade(db, form())), "Database error: no");
  EXPECT_FALSE(db.in_transaction());
  // Covers both attempts at once, the form refused by validation and the insert stopped by the
  // trigger.
  EXPECT_EQ(read_trade_rows(db)->size(), 0u);
}

}  // namespace
