#include "core/dashboard/snapshot.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/accounts/account.h"
#include "core/model.h"
#include "core/settings.h"
#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core::dashboard {
namespace {

using fixtures::value_of;

constexpr const char* kUuidA = "0b6f1c2e-1111-4abc-8def-000000000001";
constexpr const char* kUuidB = "0B6F1C2E-2222-4ABC-8DEF-000000000002";

boost::json::object snapshot(Database& db, std::string_view account = "all",
                             const std::optional<DashboardFilter>& filter = std::nullopt,
                             const Clock& clock = default_clock()) {
  auto text = build_dashboard(db, account, filter, clock);
  EXPECT_TRUE(text) << describe_error(text.error());
  return text ? boost::json::parse(*text).as_object() : boost::json::object();
}

void add_trade(Database& db, std::string account) {
  Trade t;
  t.symbol = "ES";
  t.account = std::move(account);
  ASSERT_TRUE(insert_trade(db, t));
}

void add_account(Database& db, std::string id, std::string name, std::string currency = "", std::string zone = "") {
  boost::json::object record{{"id", id}, {"name", name}, {"defaultCurrency", currency}, {"fileTimezone", zone}};
  ASSERT_TRUE(upsert_account(db, record));
}

TEST(DashboardSnapshot, KeysInOrderOnAnEmptyWorkspace) {
  auto db = fixtures::memory_workspace();
  auto s = snapshot(db);
  std::vector<std::string> keys;
  for (const auto& kv : s) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"strategies", "accounts", "selectedAccount", "filter", "settings"}));
  EXPECT_TRUE(s.at("accounts").as_array().empty());
  EXPECT_EQ(s.at("selectedAccount"), "all");
  EXPECT_EQ(s.at("settings"), boost::json::object());
}

// The account picker: every identifier from trades and account rows once, in byte order,
// with display names, counts over all trades, balances, currencies and zones.
TEST(DashboardSnapshot, AccountsFromTradesAndRows) {
  auto db = fixtures::memory_workspace();
  add_account(db, "zeta", "  Prop eval  ", "EUR", "America/Chicago");
  add_account(db, kUuidB, "   ");
  add_account(db, kUuidA, "");
  add_account(db, "blank", " \t");
  add_trade(db, "zeta");
  add_trade(db, "zeta");
  add_trade(db, "");
  add_trade(db, "only-trades");
  ASSERT_TRUE(db.execute("INSERT INTO account_balances VALUES ('zeta', 25000, 'x')"));

  auto s = snapshot(db, "zeta");
  EXPECT_EQ(s.at("selectedAccount"), "zeta");
  const auto accounts = s.at("accounts").as_array();
  ASSERT_EQ(accounts.size(), 6u);
  auto expect = [&](std::size_t i, std::string_view json) {
    EXPECT_EQ(accounts[i], boost::json::parse(json)) << i;
  };
  expect(0, R"({"id":"","name":"Unassigned","tradeCount":1,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  // Upper-case hexadecimal digits still make an app identifier (and sort first in byte
  // order); the numbers follow the list.
  EXPECT_EQ(accounts[1].at("id"), kUuidB);
  EXPECT_EQ(accounts[1].at("name"), "Account 1");
  expect(2, std::string(R"({"id":")") + kUuidA + R"(","name":"Account 2","tradeCount":0,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  expect(3, R"({"id":"blank","name":"blank","tradeCount":0,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  expect(4, R"({"id":"only-trades","name":"only-trades","tradeCount":1,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  expect(5, R"({"id":"zeta","name":"  Prop eval  ","tradeCount":2,"startingBalance":25000.0,"currency":"EUR","fileTimezone":"America/Chicago"})");
}

TEST(DashboardSnapshot, StrategiesSettingsAndTodayAfterTheTradingDayStart) {
  TzGuard tz("America/New_York");
  auto db = fixtures::memory_workspace();
  ASSERT_TRUE(db.execute("INSERT INTO strategies VALUES ('Breakout','breakout','d','[\"Trend\"]','#fff','c','[\"s1\"]')"));
  ASSERT_TRUE(save_setting(db, "tradingDayStart", boost::json::value("18:00")));
  ASSERT_TRUE(save_setting(db, "importPlatform", boost::json::value("ninjatrader")));

  // 2024-03-04 19:30 in New York: past the 18:00 start, so the trading day is the 5th.
  FixedClock evening(std::chrono::sys_days(std::chrono::year{2024} / 3 / 5) + std::chrono::minutes(30));
  DashboardFilter three_months;
  three_months.range = DashboardRange::ThreeMonths;
  auto s = snapshot(db, "all", three_months, evening);
  EXPECT_EQ(s.at("strategies"), boost::json::parse(
      R"([{"name":"Breakout","description":"d","confluences":["Trend"],"color":"#fff","created":"c","examples":["s1"]}])"));
  EXPECT_EQ(s.at("filter"), boost::json::parse(R"({"range":"3m","today":"2024-03-05"})"));
  EXPECT_EQ(s.at("settings"), boost::json::parse(R"({"tradingDayStart":"18:00","importPlatform":"ninjatrader"})"));
}

TEST(DashboardFilterReading, WordsTypesAndDefaults) {
  auto read = [](std::string_view json) { return read_dashboard_filter(boost::json::parse(json)); };
  EXPECT_EQ(*read("{}"), DashboardFilter{});
  auto full = read(R"({"range":"custom","start":"2024-01-01","end":null,"strategies":["A","__untagged__"],)"
                   R"("confluenceView":{"strategy":"A","confluences":["x"]},"startingBalance":5})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->range, DashboardRange::Custom);
  EXPECT_EQ(full->start, "2024-01-01");
  EXPECT_EQ(full->end, std::nullopt);
  EXPECT_EQ(full->strategies, (std::vector<std::string>{"A", "__untagged__"}));
  EXPECT_EQ(full->confluence_view, (ConfluenceView{"A", {"x"}}));
  EXPECT_EQ(read(R"({"range":"threeMonths"})")->range, DashboardRange::ThreeMonths);
  EXPECT_EQ(read(R"({"range":"3m"})")->range, DashboardRange::ThreeMonths);

  const std::pair<const char*, const char*> refused[] = {
      {R"({"range":"Day"})",
       "unknown variant `Day`, expected one of `all`, `day`, `week`, `month`, `3m`, `threeMonths`, `custom`"},
      {R"({"range":null})", "invalid type: null, expected a string"},
      {R"({"strategies":null})", "invalid type: null, expected a sequence"},
      {R"({"start":3})", "invalid type: integer `3`, expected a string"},
      {R"({"confluenceView":[]})", "invalid type: sequence, expected struct ConfluenceView"},
      {R"([])", "invalid type: sequence, expected struct DashboardFilter"},
  };
  for (const auto& [json, message] : refused) {
    auto r = read(json);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error(), message) << json;
  }
}

}  // namespace
}  // namespace quillmark::core::dashboard
