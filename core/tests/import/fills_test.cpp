/*
 * Checks how single fills are matched into round-trip trades and how a trade's legs are turned
 * back into fills. build_trades takes the fills carried from earlier imports and the new ones,
 * works through each account and instrument in time order, and returns finished trades, positions
 * still open and warnings. split_fill divides a fill's amounts when only part of it is used, and
 * read_trade_legs goes the other way, from a trade's stored legs to its fills. Expected values are
 * mostly exact, so rounding and output order are part of what is tested.
 */
#include "core/import/fills.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"

namespace quillmark::core::import {
namespace {

// Makes a fill whose key equals its id and whose execution size equals its quantity. The amounts
// stay unset, so a test states just the ones it is about.
Fill fill(std::string id, std::string time, bool buy, double qty, double price, std::string symbol = "NQ",
          std::string account = "A") {
  Fill f;
  // Copied before the next line moves id away.
  f.key = id;
  f.id = std::move(id);
  f.time = std::move(time);
  f.symbol = std::move(symbol);
  f.account = std::move(account);
  f.buy = buy;
  f.qty = qty;
  f.fill_qty = qty;
  f.price = price;
  return f;
}

std::string legs(const Trade& t) { return json::to_string(t.fills.get()); }

TEST(BuildTrades, ScaleOutIntoOneLongTrade) {
  // Buy 2 at 100, sell 1 at 110, sell 1 at 120.
  std::vector<Fill> fills = {fill("1", "2024-01-02 09:30:00", true, 2, 100), fill("2", "2024-01-02 09:31:00", false, 1, 110),
                             fill("3", "2024-01-02 09:32:00", false, 1, 120)};
  // The first list is what earlier files left open, here nothing.
  auto built = build_trades({}, fills);
  ASSERT_EQ(built.trades.size(), 1u);
  const Trade& t = built.trades[0];
  EXPECT_EQ(t.side, "Long");
  EXPECT_EQ(t.qty, 2.0);
  EXPECT_EQ(t.entry, 100.0);
  // The average of the two sells by quantity: (110 + 120) / 2.
  EXPECT_EQ(t.exit, 115.0);
  EXPECT_EQ(t.date, "2024-01-02 09:30:00");
  EXPECT_EQ(t.entry_time, "2024-01-02 09:30:00");
  EXPECT_EQ(t.exit_time, "2024-01-02 09:32:00");
  EXPECT_EQ(t.account, "A");
  // No fill states a commission or profit, so the totals stay absent rather than becoming 0.
  EXPECT_FALSE(t.commission);
  EXPECT_FALSE(t.gross_pnl);
  // Both legs name buy 1. Their qty is the 1 matched in that leg, while openFillQty stays 2, the
  // size of the whole execution.
  EXPECT_EQ(legs(t),
            R"([{"openFillId":"1","closeFillId":"2","qty":1.0,"entry":100.0,"exit":110.0,"opened":"2024-01-02 09:30:00",)"
            R"("closed":"2024-01-02 09:31:00","openFillQty":2.0,"closeFillQty":1.0},)"
            R"({"openFillId":"1","closeFillId":"3","qty":1.0,"entry":100.0,"exit":120.0,"opened":"2024-01-02 09:30:00",)"
            R"("closed":"2024-01-02 09:32:00","openFillQty":2.0,"closeFillQty":1.0}])");
  EXPECT_TRUE(built.open_positions.empty());
  EXPECT_TRUE(built.warnings.empty());

  // Without the execution's size, a leg names the queued part it used.
  fills[0].fill_qty = 0;
  // With the size unknown, the first leg finds 2 still queued and the second finds the 1 that is
  // left.
  auto again = build_trades({}, fills);
  const auto& arr = again.trades[0].fills.get().as_array();
  EXPECT_EQ(arr[0].as_object().at("openFillQty"), 2.0);
  EXPECT_EQ(arr[1].as_object().at("openFillQty"), 1.0);
}

// A sell of 3 against a long of 1 is split: 1 closes the long with a third of the costs, and 2
// open a short with the other two thirds.
TEST(BuildTrades, ReversalCarriesTheRestWithItsShareOfCosts) {
  Fill buy = fill("1", "2024-01-02 09:30:00", true, 1, 100);
  buy.commission = 1;
  buy.profit = 0;
  Fill sell = fill("2", "2024-01-02 09:31:00", false, 3, 90);
  sell.commission = 3;
  sell.fees = 1.5;
  sell.swap = -0.3;
  sell.profit = -30;
  auto built = build_trades({}, {buy, sell});
  ASSERT_EQ(built.trades.size(), 1u);
  const Trade& t = built.trades[0];
  EXPECT_EQ(t.side, "Long");
  EXPECT_EQ(t.qty, 1.0);
  EXPECT_EQ(t.commission, 2.0);  // 1 of the buy, a third of the sell's 3
  // A third of the sell's 1.5; the buy states no fees and adds nothing.
  EXPECT_EQ(t.fees, 0.5);
  EXPECT_EQ(t.swap, -0.1);
  // A third of the sell's -30, plus the buy's 0.
  EXPECT_EQ(t.gross_pnl, -10.0);
  ASSERT_EQ(built.open_positions.size(), 1u);
  const OpenPosition& open = built.open_positions[0];
  EXPECT_FALSE(open.long_side);
  EXPECT_EQ(open.qty, 2.0);
  ASSERT_EQ(open.fills.size(), 1u);
  const Fill& rest = open.fills[0];
  EXPECT_EQ(rest.qty, 2.0);
  // The rest still carries the id and full size of the execution it came from, although only 2 of
  // the 3 are left in it.
  EXPECT_EQ(rest.fill_qty, 3.0);
  EXPECT_EQ(rest.id, "2");
  EXPECT_DOUBLE_EQ(*rest.commission, 2.0);
  EXPECT_DOUBLE_EQ(*rest.fees, 1.0);
  EXPECT_DOUBLE_EQ(*rest.swap, -0.2);
  // Unlike the costs, the profit is not passed on: the rest opens a position, so it starts at 0
  // and not at -20.
  EXPECT_EQ(rest.profit, 0.0);
}

// Each case checks the first trade built. In the peak case the position runs 1, 3, 2, 0, so the
// size is 3, although 6 were traded in all.
TEST(BuildTrades, TradeShapes) {
  struct Case {
    std::string name;
    std::vector<Fill> fills;
    std::string side;
    double qty;
    double entry;
    double exit;
  };
  const Case cases[] = {
      {"two entries",
       {fill("1", "2024-01-02 09:30:00", true, 1, 100), fill("2", "2024-01-02 09:30:01", true, 1, 102),
        fill("3", "2024-01-02 09:30:02", false, 2, 110)},
       "Long", 2, 101, 110},
      {"size is the peak, not the sum",
       {fill("1", "2024-01-02 09:30:00", true, 1, 100), fill("2", "2024-01-02 09:30:01", true, 2, 100),
        fill("3", "2024-01-02 09:30:02", false, 1, 100), fill("4", "2024-01-02 09:30:03", false, 2, 100)},
       "Long", 3, 100, 100},
      {"short", {fill("1", "2024-01-02 09:30:00", false, 1, 100), fill("2", "2024-01-02 09:30:01", true, 1, 90)},
       "Short", 1, 100, 90},
      {"close at the same second goes first",
       {fill("1", "2024-01-02 09:30:00", true, 1, 100), fill("3", "2024-01-02 09:31:00", true, 1, 105),
        [] {
          Fill f = fill("4", "2024-01-02 09:31:00", false, 1, 110);
          // Marked as a close, this sell goes before the buy of the same second. In file order the
          // position would run 1, 2, 1 and no trade would be finished.
          f.direction = "out";
          return f;
        }()},
       "Long", 1, 100, 110},
  };
  for (const auto& c : cases) {
    auto built = build_trades({}, c.fills);
    ASSERT_FALSE(built.trades.empty()) << c.name;
    const Trade& t = built.trades[0];
    EXPECT_EQ(t.side, c.side) << c.name;
    EXPECT_EQ(t.qty, c.qty) << c.name;
    EXPECT_EQ(t.entry, c.entry) << c.name;
    EXPECT_EQ(t.exit, c.exit) << c.name;
  }
}

TEST(BuildTrades, CloseWithoutItsOpeningIsSkippedWithAWarning) {
  // The spaces around the symbol are trimmed in the warning.
  Fill f = fill("1", "2024-01-02 09:30:00", false, 1, 100, " NQ ");
  // Without this mark, a sell that finds no position would open a short, as in the "short" case
  // above.
  f.direction = "out";
  // The label starts the warning, so the user can find the row in the file.
  f.label = "Row 4";
  auto built = build_trades({}, {f});
  EXPECT_EQ(built.warnings, std::vector<std::string>{"Row 4: sell NQ closes a position opened before this file; skipped"});
  EXPECT_TRUE(built.trades.empty());
  EXPECT_TRUE(built.open_positions.empty());
}

// Numbers inside ids compare by value: 9 comes before 10 and A9 before A10, where plain text order
// would turn both pairs around. The first case lists the later id first, so file order alone would
// fail it.
TEST(BuildTrades, OrderWithinOneSecondFollowsTheIds) {
  // Two openings at one time: the first taken decides the entry of the first leg.
  const std::pair<std::string, std::string> cases[] = {{"10", "9"}, {"A9", "A10"}};
  for (const auto& [first_in_file, expected_first] : cases) {
    std::string other = first_in_file == "10" ? "9" : "A10";
    std::vector<Fill> fills = {fill(first_in_file, "2024-01-02 09:30:00", true, 1, 100),
                               fill(other, "2024-01-02 09:30:00", true, 1, 101),
                               fill("z", "2024-01-02 09:31:00", false, 2, 110)};
    auto built = build_trades({}, fills);
    ASSERT_EQ(built.trades.size(), 1u);
    // The first leg uses the opening that was queued first, so its openFillId tells which of the
    // two was taken first.
    auto open_id = built.trades[0].fills.get().as_array()[0].as_object().at("openFillId");
    EXPECT_EQ(open_id, expected_first.c_str()) << first_in_file;
  }
}

TEST(BuildTrades, GroupsByAccountAndSymbol) {
  // nq and "NQ " are one instrument; the trade keeps the first opening's spelling.
  auto one = build_trades({}, {fill("1", "2024-01-02 09:30:00", true, 1, 100, "nq"),
                               fill("2", "2024-01-02 09:31:00", false, 1, 101, "NQ ")});
  ASSERT_EQ(one.trades.size(), 1u);
  EXPECT_EQ(one.trades[0].symbol, "nq");
  // Two accounts never match each other.
  auto two = build_trades({}, {fill("1", "2024-01-02 09:30:00", true, 1, 100, "NQ", "A"),
                               fill("2", "2024-01-02 09:31:00", false, 1, 101, "NQ", "B")});
  EXPECT_TRUE(two.trades.empty());
  // The buy and the sell would cancel out in one account; kept apart, they leave a long in A and a
  // short in B.
  ASSERT_EQ(two.open_positions.size(), 2u);
  EXPECT_EQ(two.open_positions[0].account, "A");
  EXPECT_TRUE(two.open_positions[0].long_side);
  EXPECT_EQ(two.open_positions[1].account, "B");
  EXPECT_FALSE(two.open_positions[1].long_side);
}

TEST(BuildTrades, TradesOfSeveralInstrumentsComeOutByEntryTime) {
  // Each instrument's trades are built in turn (ES before NQ); the list interleaves them
  // by entry time, and a tie keeps the order they were built in.
  auto built = build_trades({}, {fill("n1", "2024-01-02 09:30:00", true, 1, 100), fill("e1", "2024-01-02 09:32:00", false, 1, 50, "ES"),
                                 fill("e2", "2024-01-02 09:33:00", true, 1, 49, "ES"), fill("n2", "2024-01-02 09:35:00", false, 1, 101),
                                 fill("n3", "2024-01-02 09:40:00", true, 2, 102), fill("e3", "2024-01-02 09:40:00", true, 3, 51, "ES"),
                                 fill("n4", "2024-01-02 09:41:00", false, 2, 103), fill("e4", "2024-01-02 09:45:00", false, 3, 52, "ES")});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& t : built.trades) got.emplace_back(t.symbol, t.entry_time);
  const std::vector<std::pair<std::string, std::string>> expected = {{"NQ", "2024-01-02 09:30:00"},
                                                                     {"ES", "2024-01-02 09:32:00"},
                                                                     {"ES", "2024-01-02 09:40:00"},
                                                                     {"NQ", "2024-01-02 09:40:00"}};
  EXPECT_EQ(got, expected);
  // Both trades of 09:40 look alike in time, so quantity and exit confirm whose they are: 3 is the
  // ES trade, and 103 the exit of the NQ one.
  EXPECT_EQ(built.trades[2].qty, 3.0);
  EXPECT_EQ(built.trades[3].exit, 103.0);
  EXPECT_TRUE(built.open_positions.empty());
}

TEST(BuildTrades, InterleavedInstrumentsKeepTheirWarningsAndOpenPositionsInGroupOrder) {
  // NQ's trades and skipped closes are met between ES's; the trades come out by entry time,
  // the warnings and positions left open by instrument (ES before NQ), each in file order.
  auto out = [](Fill f, std::string label) {
    f.direction = "out";
    f.label = std::move(label);
    return f;
  };
  // ES: Row 4 is a buy, which cannot close a long, so it is skipped; e2 closes e1, and e4 sells 2
  // against the 1 of e3 and leaves a short of 1. NQ: Row 1 finds nothing open; n2 sells 3 against
  // 2 and turns short by 1; Row 8 is a sell, which cannot close that short; n4 closes it and n5
  // opens a long.
  auto built = build_trades(
      {}, {out(fill("n0", "2024-01-02 09:29:00", false, 1, 99), "Row 1"), fill("e1", "2024-01-02 09:30:00", true, 1, 50, "ES"),
           fill("n1", "2024-01-02 09:31:00", true, 2, 100), out(fill("e0", "2024-01-02 09:31:30", true, 1, 50, "ES"), "Row 4"),
           fill("n2", "2024-01-02 09:32:00", false, 3, 101), fill("e2", "2024-01-02 09:33:00", false, 1, 51, "ES"),
           fill("e3", "2024-01-02 09:34:00", true, 1, 52, "ES"), out(fill("n3", "2024-01-02 09:35:00", false, 1, 99), "Row 8"),
           fill("n4", "2024-01-02 09:36:00", true, 1, 102), fill("e4", "2024-01-02 09:37:00", false, 2, 53, "ES"),
           fill("n5", "2024-01-02 09:38:00", true, 1, 103)});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& t : built.trades) got.emplace_back(t.symbol, t.entry_time);
  const std::vector<std::pair<std::string, std::string>> expected = {{"ES", "2024-01-02 09:30:00"},
                                                                     {"NQ", "2024-01-02 09:31:00"},
                                                                     {"NQ", "2024-01-02 09:32:00"},
                                                                     {"ES", "2024-01-02 09:34:00"}};
  EXPECT_EQ(got, expected);
  // Row 4 comes before Row 1 because the ES warnings are listed first, whatever the row numbers.
  EXPECT_EQ(built.warnings, (std::vector<std::string>{
                                "Row 4: buy ES closes a position opened before this file; skipped",
                                "Row 1: sell NQ closes a position opened before this file; skipped",
                                "Row 8: sell NQ closes a position opened before this file; skipped"}));
  ASSERT_EQ(built.open_positions.size(), 2u);
  EXPECT_EQ(built.open_positions[0].symbol, "ES");
  EXPECT_FALSE(built.open_positions[0].long_side);
  EXPECT_EQ(built.open_positions[1].symbol, "NQ");
  EXPECT_TRUE(built.open_positions[1].long_side);
  // The earlier NQ fills were used up by finished trades, so only n5 is still open.
  ASSERT_EQ(built.open_positions[1].fills.size(), 1u);
  EXPECT_EQ(built.open_positions[1].fills[0].id, "n5");
}

TEST(BuildTrades, CarriedFillsContinueAndRepeatsAreDropped) {
  std::vector<Fill> carried = {fill("1", "2024-01-02 09:30:00", true, 2, 100)};
  // The file repeats the carried buy and then closes it; a quantity of 0 is ignored.
  std::vector<Fill> fresh = {fill("1", "2024-01-02 09:30:00", true, 2, 100), fill("0", "2024-01-02 09:30:30", true, 0, 1),
                             fill("2", "2024-01-03 10:00:00", false, 2, 105)};
  auto built = build_trades(carried, fresh);
  ASSERT_EQ(built.trades.size(), 1u);
  // Had the repeated buy counted, the position would have been 4 and the sell of 2 would not have
  // closed it.
  EXPECT_EQ(built.trades[0].qty, 2.0);
  EXPECT_EQ(built.trades[0].exit, 105.0);
  EXPECT_TRUE(built.open_positions.empty());

  // Left open: every part of the unfinished trade, partial closes included.
  auto open = build_trades({}, {fill("1", "2024-01-02 09:30:00", true, 3, 100), fill("2", "2024-01-02 09:31:00", false, 1, 101)});
  ASSERT_EQ(open.open_positions.size(), 1u);
  EXPECT_EQ(open.open_positions[0].qty, 2.0);
  EXPECT_TRUE(open.open_positions[0].long_side);
  // The partial close is kept beside its opening, so that a later build given these fills as
  // carried can work out the whole trade, not just the 2 still held.
  ASSERT_EQ(open.open_positions[0].fills.size(), 2u);
  EXPECT_EQ(open.open_positions[0].fills[1].id, "2");
}

TEST(BuildTrades, AmountsNeedEveryFillOrAnyFill) {
  Fill a = fill("1", "2024-01-02 09:30:00", true, 1, 100);
  Fill b = fill("2", "2024-01-02 09:31:00", false, 1, 101);
  a.commission = 2;
  // A fee written as a negative number still counts as a cost; the trade shows it as 0.5.
  b.fees = -0.5;
  auto t = build_trades({}, {a, b}).trades.at(0);
  // A total commission from one side alone would look complete, so it stays absent, whereas fees
  // add up whatever is stated.
  EXPECT_FALSE(t.commission);  // one fill has none
  EXPECT_EQ(t.fees, 0.5);      // one fill has some
}

TEST(SplitFill, ScalesAmountsAndKeepsTheExecution) {
  Fill f = fill("1", "t", true, 4, 10);
  f.commission = 2;
  f.profit = 8;
  // Takes 1 of 4, so each stated amount is divided by four: commission 2 gives 0.5 and profit 8
  // gives 2. Amounts not stated stay absent.
  Fill half = split_fill(f, 1);
  EXPECT_EQ(half.qty, 1.0);
  EXPECT_EQ(half.fill_qty, 4.0);
  EXPECT_EQ(half.commission, 0.5);
  EXPECT_EQ(half.profit, 2.0);
  EXPECT_FALSE(half.fees);
  // A quantity equal to the whole within rounding returns the fill unchanged, with no scaling that
  // could disturb its amounts.
  EXPECT_EQ(split_fill(f, 4 + 1e-12), f);
}

TEST(ReadTradeLegs, RebuildsTheFills) {
  Trade t;
  t.side = "Long";
  t.symbol = "NQ";
  t.account = "A";
  // The first two legs share closing fill b. The second leaves out both execution sizes, the third
  // names no closing fill and the last is not an object; those last two add no fills.
  t.fills = json::SharedValue(*json::parse(
      R"([{"openFillId":"a","closeFillId":"b","qty":1,"entry":10,"exit":12,"opened":"t1","closed":"t2","openFillQty":1,"closeFillQty":2},)"
      R"({"openFillId":"c","closeFillId":"b","qty":1,"entry":11,"exit":12,"opened":"t0","closed":"t2"},)"
      R"({"openFillId":"d","qty":1,"entry":11},5])"));
  auto fills = read_trade_legs(t);
  // Fills come in the order the legs first name them, a, b, c, and not by time: c opened at t0,
  // before a at t1.
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0].id, "a");
  EXPECT_TRUE(fills[0].buy);
  EXPECT_EQ(fills[0].price, 10.0);
  EXPECT_EQ(fills[0].qty, 1.0);
  EXPECT_EQ(fills[0].account, "A");
  EXPECT_EQ(fills[1].id, "b");  // two legs closed by one fill: one fill of their total
  EXPECT_FALSE(fills[1].buy);
  EXPECT_EQ(fills[1].qty, 2.0);
  EXPECT_EQ(fills[1].fill_qty, 2.0);
  EXPECT_EQ(fills[2].id, "c");

  t.side = "long";  // anything but "Long" reads as short
  EXPECT_FALSE(read_trade_legs(t)[0].buy);
  // Stored legs that are not a list give no fills rather than an error.
  t.fills = json::SharedValue(boost::json::value("x"));
  EXPECT_TRUE(read_trade_legs(t).empty());
}

TEST(ReadTradeLegs, BuiltTradesReadBackAsTheirFills) {
  // Both buys share one second and are closed by one sell, so the trade has two legs that both
  // name b.
  std::vector<Fill> fills = {fill("a", "2024-01-02 09:30:00", true, 1, 100), fill("c", "2024-01-02 09:30:00", true, 1, 100),
                             fill("b", "2024-01-02 09:31:00", false, 2, 101)};
  auto t = build_trades({}, fills).trades.at(0);
  auto back = read_trade_legs(t);
  ASSERT_EQ(back.size(), 3u);
  // Reading leg by leg puts b before c although c was filled earlier, so the result holds the same
  // fills but not in the order they were given.
  EXPECT_EQ(back[1].id, "b");
  EXPECT_EQ(back[1].qty, 2.0);
  EXPECT_EQ(back[2].id, "c");
}

}  // namespace
}  // namespace quillmark::core::import
