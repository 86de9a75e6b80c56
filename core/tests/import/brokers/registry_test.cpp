/*
 * Tests the choice of a broker format from a file's column headings and the lookup of a format by
 * id or name. detect_broker is given tables with headings and no rows, so the scores rest on the
 * headings alone. The heading lists are building blocks: cases join them with operator+ or cut
 * them by position, to land just above or just below what a format needs. The last test pins the
 * order of the registry and the number of notes each format carries.
 */
#include "core/import/brokers/formats.h"
#include "core/import/brokers/registry.h"

#include <gtest/gtest.h>

namespace quillmark::core::import {
namespace {

using Headers = std::vector<std::string>;

// The left list is taken by value, so the shared constants are never changed. A heading found in
// both lists is kept twice.
Headers operator+(Headers a, const Headers& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Headers kTradovate = {"symbol",   "_priceFormat", "qty",  "buyFillId",       "sellFillId",
                            "BuyPrice", "sellPrice",    "pnl",  "boughtTimestamp", "soldTimestamp"};
// orderId must stay first: one case drops it with begin() + 1 to show that orders without it match
// nothing.
const Headers kTradovateOrders = {"orderId", "B/S",         "Contract",   "Status",         "Fill Time", "Timestamp",
                                  "Type",    "Limit Price", "Stop Price", "Avg Fill Price", "Filled Qty"};
// Order matters at the end too: one case cuts the last three headings, Close Price, Swap and
// Profit, and then expects no match.
const Headers kMt5 = {"Open Time", "Ticket", "Symbol",     "Type",        "Volume", "Open Price",
                      "S / L",     "T / P",  "Close Time", "Close Price", "Swap",   "Profit"};
const Headers kMatchTrader = {"ID",         "Symbol",      "Open time", "Volume",     "Side",      "Close time",
                              "Open price", "Close Price", "Swap",      "Commission", "Profit",    "Stop loss",
                              "Take profit"};
const Headers kNinja = {"Instrument", "Action", "Quantity", "Price", "Time", "E/X"};
const Headers kNinjaOptional = {"ID", "Position", "Order ID", "Commission", "Rate", "Account", "Connection"};
// Nine of the ten headings that the cases count; they add Type as the tenth. Id must stay first,
// since one case drops it to get down to eight.
const Headers kTopstep9 = {"Id", "ContractName", "EnteredAt", "ExitedAt", "EntryPrice", "ExitPrice", "Fees", "PnL",
                           "Size"};
// Leaves out the update time, without which the format does not match. Cases add it in different
// spellings.
const Headers kRithmic = {"Account",        "Status",       "Buy/Sell",   "Qty To Fill",
                          "Symbol",         "Avg Fill Price", "Order Number", "Qty Filled"};
const Headers kTradingView = {"Symbol", "Side", "Qty", "Fill Price", "Status", "Placing Time", "Closing Time"};
const Headers kIbkr = {"Symbol", "Buy/Sell", "Quantity", "Price", "Date/Time"};
// Leaves out both times and the net column, so that cases can add them one by one and show that
// each is needed.
const Headers kCTrader = {"Symbol",      "Opening Direction", "Closing Direction",
                          "Entry Price", "Closing Price",     "Closing Quantity"};

// How strictly a heading is compared depends on the column. cTrader's times may carry a zone
// suffix and a small letter, as in "Closing time (UTC+2)", but "net USD" is not taken for "Net
// USD". Rithmic's update time may be in lower case with a blank before it.
TEST(DetectBroker, ScoresOrderAndAmbiguity) {
  struct Case {
    const char* what;
    Headers headers;
    const char* id;  // null: no match
    float score;
    // Set when a second format fits too closely to call. Headings of both Tradovate files give the
    // report, but ambiguous; Match-Trader at 1.0 against MetaTrader 5 at 0.9 is a clear win.
    bool ambiguous;
  };
  // Scores are compared exactly, so fractions are written as float sums. Two of seven optional
  // TradingView columns give 0.7 + 0.3 * 2/7, about 0.786; three IBKR extras give 0.6 + 3/9, about
  // 0.933. Nine of ten TopstepX headings give 0.9 * 9/10, which in float lands just under 0.81.
  const Case cases[] = {
      {"tradovate report", kTradovate, "tradovate", 1.0f, false},
      {"report and orders", kTradovate + kTradovateOrders, "tradovate", 1.0f, true},
      {"orders without an order id", Headers(kTradovateOrders.begin() + 1, kTradovateOrders.end()), nullptr, 0, false},
      {"1.0 against 0.9", kMt5 + kMatchTrader + Headers{"Reason"}, "matchtrader", 1.0f, false},
      {"mt5 positions", kMt5, "mt5", 0.9f, false},
      {"mt5 with two optional", Headers(kMt5.begin(), kMt5.end() - 3), nullptr, 0, false},
      {"match-trader without reason", kMatchTrader, "matchtrader", 0.85f, false},
      {"ninjatrader required only", kNinja, "ninjatrader", 0.7f, false},
      {"ninjatrader all optional", kNinja + kNinjaOptional, "ninjatrader", 1.0f, false},
      {"topstepx 9 of 10", kTopstep9, "topstepx", 0.80999994f, false},
      {"topstepx 10 of 10", kTopstep9 + Headers{"Type"}, "topstepx", 0.9f, false},
      {"topstepx with trade day", kTopstep9 + Headers{"Type", "TradeDay"}, "topstepx", 1.0f, false},
      {"topstepx 8 of 10", Headers(kTopstep9.begin() + 1, kTopstep9.end()), nullptr, 0, false},
      {"rithmic", kRithmic + Headers{"Update Time (CST)"}, "rithmic", 0.9f, false},
      {"rithmic with rate", kRithmic + Headers{" update time", "Commission Fill Rate"}, "rithmic", 1.0f, false},
      {"rithmic without update time", kRithmic, nullptr, 0, false},
      {"tradingview", kTradingView + Headers{"Type", "Order ID"}, "tradingview", 0.7f + 0.3f * (2.0f / 7.0f), false},
      {"ibkr", kIbkr + Headers{"TradeID", "Conid", "IBCommission"}, "ibkr", 0.6f + 3.0f / 9.0f, false},
      {"ibkr two optional", kIbkr + Headers{"TradeID", "Conid"}, nullptr, 0, false},
      {"ctrader", kCTrader + Headers{"Opening Time (UTC+2)", "Closing time (UTC+2)", "Net USD"}, "ctrader", 1.0f, false},
      {"ctrader one time", kCTrader + Headers{"Opening Time", "Net USD"}, nullptr, 0, false},
      {"ctrader net in lower case", kCTrader + Headers{"Opening Time", "Closing Time", "net USD"}, nullptr, 0, false},
      {"nothing known", Headers{"a", "b", "c"}, nullptr, 0, false},
      {"empty row", Headers{}, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto match = detect_broker(ImportTable{c.headers, {}});
    if (c.id == nullptr) {
      EXPECT_FALSE(match) << (match ? match->format->id() : "");
      continue;
    }
    ASSERT_TRUE(match);
    EXPECT_EQ(match->format->id(), c.id);
    EXPECT_EQ(match->score, c.score);
    EXPECT_EQ(match->ambiguous, c.ambiguous);
  }
}

TEST(DetectBroker, ScoresAreSinglePrecision) {
  auto topstep = detect_broker(ImportTable{kTopstep9, {}});
  ASSERT_TRUE(topstep);
  // Widening to double shows the float's rounding. A score worked out in double would be much
  // nearer to 0.81 and fail here, as 0.9 and 0.7 would below.
  EXPECT_EQ(static_cast<double>(topstep->score), 0.809999942779541);
  auto mt5 = detect_broker(ImportTable{kMt5, {}});
  ASSERT_TRUE(mt5);
  EXPECT_EQ(static_cast<double>(mt5->score), 0.8999999761581421);
  auto ninja = detect_broker(ImportTable{kNinja, {}});
  ASSERT_TRUE(ninja);
  EXPECT_EQ(static_cast<double>(ninja->score), 0.699999988079071);
}

TEST(FindBroker, IdOrNameWithoutRegardToAsciiCase) {
  struct Case {
    const char* text;
    const char* id;
  };
  // A text must equal a whole id or a whole name, apart from case. "match-trader" is found by its
  // name, as the id has no hyphen. Blanks at either end are not trimmed, a shortened id finds
  // nothing, and neither does an empty text.
  const Case cases[] = {
      {"TRADOVATE", "tradovate"},        {"tradovate", "tradovate"},
      {"Tradovate Orders", "tradovate-orders"}, {"tradovate-orders", "tradovate-orders"},
      {"metatrader 5", "mt5"},           {"Rithmic R | Trader Pro", "rithmic"},
      {"IBKR", "ibkr"},                  {"match-trader", "matchtrader"},
      {" tradovate", nullptr},           {"tradovate ", nullptr},
      {"", nullptr},                     {"tradovat", nullptr},
  };
  for (const auto& c : cases) {
    const BrokerFormat* format = find_broker(c.text);
    if (c.id == nullptr) {
      EXPECT_EQ(format, nullptr) << c.text;
    } else {
      ASSERT_NE(format, nullptr) << c.text;
      EXPECT_EQ(format->id(), c.id);
    }
  }
}

TEST(BrokerRegistry, FixedOrderNamesAndNotes) {
  struct Entry {
    std::string_view id, name;
    std::size_t notes;
  };
  const Entry expected[] = {
      {"tradovate", "Tradovate", 2},       {"tradovate-orders", "Tradovate orders", 1},
      {"mt5", "MetaTrader 5", 0},          {"ninjatrader", "NinjaTrader", 1},
      {"topstepx", "TopstepX", 1},         {"rithmic", "Rithmic R | Trader Pro", 1},
      {"tradingview", "TradingView", 1},   {"ibkr", "Interactive Brokers", 1},
      {"ctrader", "cTrader", 1},           {"matchtrader", "Match-Trader", 1},
  };
  auto registry = broker_registry();
  // This must stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(registry.size(), std::size(expected));
  // Compares position by position, so a format added in the middle or moved fails here even if
  // nothing else about it changed.
  for (std::size_t i = 0; i < registry.size(); ++i) {
    EXPECT_EQ(registry[i]->id(), expected[i].id);
    EXPECT_EQ(registry[i]->name(), expected[i].name);
    EXPECT_FALSE(registry[i]->beta());
    EXPECT_EQ(registry[i]->description().size(), expected[i].notes) << expected[i].id;
  }
  // MetaTrader 5 positions have no reader of their own: the column mapping reads them.
  EXPECT_TRUE(std::holds_alternative<NoRecords>(mt5_format().parse(ImportTable{}).records));
  EXPECT_EQ(registry[0]->description()[1],
            "Tradovate's P&L in this report is before commissions. Net P&L subtracts the account's commission per "
            "contract, set in account settings.");
}

}  // namespace
}  // namespace quillmark::core::import
