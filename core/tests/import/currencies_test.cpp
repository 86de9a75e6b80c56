/*
 * Checks how an import settles the currency of each account its trades belong to. Trades are built
 * in memory, optional saved trades go into a workspace database, and settling then changes both
 * the trades and the account rows. The tests compare the outcome written as JSON, then read back
 * the stored default currency and the trades' own text.
 */
#include "core/import/currencies.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/sql.h"
#include "core/trade.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

class CurrenciesTest : public ::testing::Test {
 protected:
  // Gives the first column of the first row. A failed query comes back as "error: ...", so it
  // shows up in the comparison instead of stopping the test.
  std::string text(std::string_view sql) {
    auto r = db.query_row(sql, [](const Statement& row) { return std::string(row.column_text(0)); });
    return r ? *r : "error: " + r.error().message;
  }
  // The VALUES list names no columns, so it must follow the column order of the accounts table. A
  // failed ASSERT leaves only this helper, and the calling test goes on.
  void add_account(std::string_view id, std::string_view currency) {
    ASSERT_TRUE(db.execute("INSERT INTO accounts VALUES (?1,'Main','','local','','',?2,'{}','{}','null','x')", id,
                           currency));
  }
  static std::vector<Trade> rows(std::string account, std::vector<std::string> currencies) {
    std::vector<Trade> out;
    for (auto& c : currencies) {
      Trade t;
      t.account = account;
      t.currency = std::move(c);
      out.push_back(std::move(t));
    }
    return out;
  }
  // The saved trades go into the journal first: the accounts' trades are asked of it.
  std::string settle(std::vector<Trade>& trades, const std::vector<Trade>& saved = {}) {
    for (const auto& t : saved)
      if (!db.execute("INSERT INTO trades (account_id) VALUES (?1)", t.account)) return "error: saving a trade";
    // The callback asks the database at the moment of settling, so the saved trades must be
    // inserted before this call.
    auto r = settle_currencies(db, trades, [&](const std::string& account) { return account_has_trades(db, account); });
    if (!r) return "error: " + r.error().message;
    std::string out;
    json::Writer w(out);
    w.begin_object();
    write_currency_outcome(w, *r);
    w.end_object();
    return out;
  }
  // GoogleTest builds a new fixture for each test, so accounts added in one test are not seen by
  // another.
  Database db = fixtures::memory_workspace();
};

TEST_F(CurrenciesTest, NewAccountTakesTheFilesCurrency) {
  add_account("A", "USD");
  auto trades = rows("A", {"EUR", "eur "});
  EXPECT_EQ(settle(trades), R"({"currencySet":{"A":"EUR"}})");
  EXPECT_EQ(text("SELECT default_currency FROM accounts WHERE account_id='A'"), "EUR");
}

TEST_F(CurrenciesTest, AnAccountWithTradesKeepsItsCurrency) {
  add_account("A", "USD");
  std::vector<Trade> saved = rows("A", {"USD"});
  // The two blank rows take the account's USD, not the EUR that the file names.
  auto trades = rows("A", {"EUR", "", " "});
  EXPECT_EQ(settle(trades, saved), R"({"currencyMismatch":{"A":{"file":"EUR","account":"USD"}}})");
  EXPECT_EQ(text("SELECT default_currency FROM accounts WHERE account_id='A'"), "USD");
  EXPECT_EQ(trades[0].currency, "EUR");  // nothing is converted
  EXPECT_EQ(trades[1].currency, "USD");
  EXPECT_EQ(trades[2].currency, "USD");
}

TEST_F(CurrenciesTest, VotesTiesAndCodesThatDoNotCount) {
  add_account("A", "");
  // GBP and EUR have three votes each. EUR wins although GBP comes first, so order in the file
  // does not break the tie.
  auto trades = rows("A", {"GBP", "GBP", "GBP", "EUR", "EUR", "EUR", "US$", "EURO", "e1r"});
  EXPECT_EQ(settle(trades), R"({"currencySet":{"A":"EUR"}})");
  EXPECT_EQ(trades[6].currency, "US$");  // keeps its text, takes no other

  // No currency in the file: nothing written, rows take USD; a matching one changes nothing.
  add_account("B", "");
  add_account("C", "JPY");
  auto quiet = rows("B", {"", "US$"});
  auto same = rows("C", {"jpy"});
  // After the join, indexes 0 and 1 belong to B and index 2 to C.
  quiet.insert(quiet.end(), same.begin(), same.end());
  EXPECT_EQ(settle(quiet), "{}");
  EXPECT_EQ(quiet[0].currency, "USD");
  EXPECT_EQ(quiet[2].currency, "jpy");
  EXPECT_EQ(text("SELECT default_currency FROM accounts WHERE account_id='B'"), "");
}

TEST_F(CurrenciesTest, AnAccountWithoutARowGetsOneWhenTheFileNamesACurrency) {
  auto trades = rows("X", {"JPY"});
  auto plain = rows("Y", {""});
  trades.insert(trades.end(), plain.begin(), plain.end());
  EXPECT_EQ(settle(trades), R"({"currencySet":{"X":"JPY"}})");
  // In SQL, joining with NULL gives NULL, so this one text also shows that none of the seven
  // columns was left NULL.
  EXPECT_EQ(text("SELECT name||'|'||broker||'|'||file_timezone||'|'||default_currency||'|'||commissions||'|'||"
                 "symbol_mappings||'|'||column_mapping FROM accounts WHERE account_id='X'"),
            "||local|JPY|{}|{}|null");
  EXPECT_EQ(text("SELECT count(*) FROM accounts WHERE account_id='Y'"), "0");
  EXPECT_EQ(trades[1].currency, "USD");
}

}  // namespace
}  // namespace quillmark::core::import
