/*
 * Runs small sets of trades through mistake_cost and write_mistake_cost and checks the JSON that
 * comes out, as exact text where the form matters and as a parsed object where single members do.
 * Trades from trade() are wrapped by priced(), written by cost_text() and, when needed, parsed by
 * cost(). The cases cover the running lines, rounding to cents, the waterfall with its fold into
 * "other", the choice of fixFirst and a trend handed in from outside.
 */
#include "core/mistakes/cost.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::mistakes {
namespace {

namespace bj = boost::json;

// Tags used below but absent here, such as "gone" and "t1" to "t6", appear under their identifier,
// because a label is looked up and not required.
const MistakeLabels kLabels = {{"moved-stop", "Moved stop"}, {"oversized", "Oversized"}, {"a", "A"},
                               {"b", "B"},                   {"c", "C"}};

// The last digit of the row becomes the minute, so row 2 enters at 10:02:00. Rows 1 to 9 therefore
// run forward in time; row 10 would wrap back to 10:00.
Trade trade(std::int64_t row, double pnl, std::vector<std::string> mistakes = {}) {
  Trade t;
  t.row_index = row;
  t.date = "2025-03-03";
  t.entry_time = "2025-03-03 10:0" + std::to_string(row % 10) + ":00";
  t.symbol = "ES";
  t.net_pnl = pnl;
  t.mistakes = std::move(mistakes);
  return t;
}

// Each entry holds a pointer into `trades`, so the caller's vector must outlive the result and
// must not grow meanwhile. A trade without a net P&L is priced at 0.
std::vector<PricedTrade> priced(const std::vector<Trade>& trades) {
  std::vector<PricedTrade> out;
  for (const Trade& t : trades) out.push_back({&t, t.net_pnl.value_or(0)});
  return out;
}

// write_mistake_cost writes members into an object that is already open, so the braces are put
// around it here. The previous period is passed as nullopt, which makes the trend "none" unless
// one is given.
std::string cost_text(const std::vector<Trade>& trades, std::optional<MistakeTrend> trend = std::nullopt) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  write_mistake_cost(out, mistake_cost(priced(trades), std::nullopt, kLabels, std::move(trend)));
  out.end_object();
  return text;
}

bj::object cost(const std::vector<Trade>& trades) { return bj::parse(cost_text(trades)).as_object(); }

// to_number accepts integers and doubles alike and throws on anything else, so a point with a
// missing or non-numeric member fails the test.
std::vector<double> series(const bj::object& c, std::string_view key) {
  std::vector<double> out;
  for (const auto& p : c.at("points").as_array()) out.push_back(p.at(key).to_number<double>());
  return out;
}

TEST(MistakeCost, NoTradeGivesTheEmptyAnswer) {
  EXPECT_EQ(cost_text({}),
            R"({"mistakeNet":0.0,"mistakeTrades":0,"actual":0.0,"without":0.0,"start":0.0,"points":[],)"
            R"("donut":{"cost":0.0,"slices":[],"tags":[]},"waterfall":{"without":0.0,"actual":0.0,"steps":[]},)"
            R"("fixFirst":null,"journalled":0,"trend":{"kind":"none"},"pattern":{"kind":"few","total":0}})");
}

// The actual line adds each trade: 100, then 60 after the loss of 40, then 70. The other line
// skips the tagged trade and goes 100, 100, 110. The tag is listed twice on the trade but yields
// one label and one counted trade.
TEST(MistakeCost, RunningLinesWithAndWithoutTheMistakeTrades) {
  std::vector<Trade> trades = {trade(1, 100), trade(2, -40, {"moved-stop", "moved-stop"}), trade(3, 10)};
  // With no entry time the point falls back to the trade's date, trimmed of its outer spaces.
  trades[0].entry_time.clear();
  trades[0].date = "  2025-03-03 09:30:00 ";
  // The single plan answer is what makes "journalled" 1 further down.
  trades[2].plan_followed = "yes";
  auto c = cost(trades);
  EXPECT_EQ(series(c, "actual"), (std::vector<double>{100, 60, 70}));
  EXPECT_EQ(series(c, "without"), (std::vector<double>{100, 100, 110}));
  EXPECT_EQ(json::to_string(c.at("points").at(1)),
            R"({"rowIndex":2,"date":"2025-03-03 10:02:00","symbol":"ES","pnl":-40.0,"actual":60.0,"without":100.0,)"
            R"("mistakes":["Moved stop"]})");
  EXPECT_EQ(c.at("points").at(0).at("date"), "2025-03-03 09:30:00");
  EXPECT_EQ(c.at("points").at(0).at("mistakes"), bj::array());
  EXPECT_EQ(c.at("mistakeNet"), -40.0);
  EXPECT_EQ(c.at("mistakeTrades"), 1);
  EXPECT_EQ(c.at("actual"), 70.0);
  EXPECT_EQ(c.at("without"), 110.0);
  EXPECT_EQ(c.at("journalled"), 1);
  EXPECT_EQ(json::to_string(c.at("waterfall")),
            R"({"without":110.0,"actual":70.0,"steps":[{"id":"moved-stop","label":"Moved stop","net":-40.0,"trades":1}]})");
  // "without" is the period's result with this tag's cost given back: 70 + 40 = 110.
  EXPECT_EQ(json::to_string(c.at("fixFirst")),
            R"({"id":"moved-stop","label":"Moved stop","cost":40.0,"trades":1,"without":110.0})");
  EXPECT_EQ(json::to_string(c.at("donut").at("tags")),
            R"([{"id":"moved-stop","label":"Moved stop","cost":40.0,"net":-40.0,"share":1.0,"trades":1,"rowIndices":[2]}])");
}

TEST(MistakeCost, EachTradeCountsInWholeCents) {
  // 0.125 is exact in binary, so both amounts are true ties at half a cent, and they round away
  // from zero to -0.13 and 0.13. The running line adds the rounded amounts and ends at exactly
  // 0.0.
  auto c = cost({trade(1, -0.125, {"gone"}), trade(2, 0.125)});
  EXPECT_EQ(series(c, "pnl"), (std::vector<double>{-0.13, 0.13}));
  EXPECT_EQ(series(c, "actual"), (std::vector<double>{-0.13, 0.0}));
  // A tag missing from the labels shows its identifier.
  EXPECT_EQ(c.at("points").at(0).at("mistakes"), bj::parse(R"(["gone"])"));
  EXPECT_EQ(c.at("waterfall").at("steps").at(0).at("label"), "gone");
}

std::vector<std::string> step_texts(const bj::object& c) {
  std::vector<std::string> out;
  for (const auto& s : c.at("waterfall").at("steps").as_array())
    out.push_back(std::string(s.at("id").as_string()) + " " + json::to_string(s.at("net")) + " " +
                  json::to_string(s.at("trades")));
  return out;
}

// The bars run from the result without the mistake trades to the actual result.
void expect_steps_add_up(const bj::object& c) {
  // The sum is taken in doubles, so it is compared within 1e-9 instead of exactly.
  double sum = c.at("waterfall").at("without").as_double();
  for (const auto& s : c.at("waterfall").at("steps").as_array()) sum += s.at("net").as_double();
  EXPECT_NEAR(sum, c.at("waterfall").at("actual").as_double(), 1e-9);
}

TEST(MistakeCost, WaterfallStepsFoldIntoOtherBeyondFive) {
  // Four steps stay and the rest fold. t6 stays for its size of 45 although it is a gain, while t4
  // and t5 merge into -20 - 10 = -30 over two trades. The kept steps run from the lowest net up,
  // with "other" last. From 1000 the steps sum to -105 and reach 895.
  std::vector<Trade> six = {trade(1, -50, {"t1"}), trade(2, -40, {"t2"}), trade(3, -30, {"t3"}),
                            trade(4, -20, {"t4"}), trade(5, -10, {"t5"}), trade(6, 45, {"t6"}), trade(7, 1000)};
  auto c = cost(six);
  EXPECT_EQ(step_texts(c), (std::vector<std::string>{"t1 -50.0 1", "t2 -40.0 1", "t3 -30.0 1", "t6 45.0 1",
                                                     "other -30.0 2"}));
  expect_steps_add_up(c);
  // Five tags: five steps, no "Other".
  six.erase(six.begin() + 4);
  auto five = cost(six);
  EXPECT_EQ(step_texts(five).size(), 5u);
  expect_steps_add_up(five);
}

TEST(MistakeCost, TheCentLostToRoundingGoesToTheLastLargestStep) {
  // A third of -0.01 rounds to nothing for each tag, so the missing cent is put on one step to
  // keep the bars adding up. The steps tie, and c is the last of them. The donut has no such
  // correction and stays at zero cost.
  auto c = cost({trade(1, -0.01, {"c", "a", "b"})});
  EXPECT_EQ(step_texts(c), (std::vector<std::string>{"a 0.0 1", "b 0.0 1", "c -0.01 1"}));
  EXPECT_EQ(c.at("donut").at("cost"), 0.0);
  EXPECT_EQ(c.at("donut").at("slices"), bj::array());
  EXPECT_EQ(c.at("fixFirst"), nullptr);
  // Split thirds of a dollar: the rounding remainder lands on one step only.
  auto thirds = cost({trade(1, -1, {"a", "b", "c"}), trade(2, -1, {"a", "b", "c"})});
  // Each tag holds two thirds of a dollar, rounded to -0.67. Three of those make -2.01, so c gives
  // a cent back to reach -2.00.
  EXPECT_EQ(step_texts(thirds), (std::vector<std::string>{"a -0.67 2", "b -0.67 2", "c -0.66 2"}));
  expect_steps_add_up(thirds);
}

TEST(MistakeCost, FixFirstNeedsATagThatLostMoney) {
  // A tag whose trades won has no cost to recover, so it keeps its waterfall step but cannot be
  // picked.
  auto won = cost({trade(1, 25, {"oversized"}), trade(2, -5)});
  EXPECT_EQ(step_texts(won), (std::vector<std::string>{"oversized 25.0 1"}));
  EXPECT_EQ(won.at("mistakeNet"), 25.0);
  EXPECT_EQ(won.at("fixFirst"), nullptr);
  // A period net of -120 whose costliest tag lost 80: 40 lost without it.
  auto lost = cost({trade(1, -80, {"oversized"}), trade(2, -30, {"moved-stop"}), trade(3, -10)});
  EXPECT_EQ(json::to_string(lost.at("fixFirst")),
            R"({"id":"oversized","label":"Oversized","cost":80.0,"trades":1,"without":-40.0})");
}

TEST(MistakeCost, AGivenTrendStandsInPlaceOfTheComparison) {
  MistakeTrend trend;
  trend.kind = MistakeTrend::Kind::NotEnough;
  trend.window = "last30";
  // Without the given trend this call would write "none", as the empty case shows. The searched
  // text also fixes the neighbours, so the trend must sit between "journalled" and "pattern".
  std::string text = cost_text({}, trend);
  EXPECT_NE(text.find(R"("journalled":0,"trend":{"kind":"notEnough","window":"last30"},"pattern")"), std::string::npos);
}

// The points are put together apart from the writer: texts that need escaping and amounts
// beyond plain cents must come out as the writer would write them.
TEST(MistakeCost, PointTextIsTheWritersForAnyTextAndAmount) {
  // The first trade brings a quote and a backslash in its tags and an amount of 2e12; the symbols
  // add a newline and a text of 600 characters. The amounts end in quarters or whole units, so
  // sums such as 2e12 + 2.25 stay exact in a double.
  std::vector<Trade> trades = {trade(1, 2e12, {"odd\"tag", "back\\slash"}), trade(2, -5, {"moved-stop"}),
                               trade(3, 7.25)};
  trades[0].symbol = "E\"S\n";
  trades[1].symbol = std::string(600, 'y');
  const std::string text = cost_text(trades);
  // Builds the expected point with json::Writer itself and looks for it as one piece of the whole
  // text, so a difference in key order, escaping or number form fails.
  auto expect_point = [&](const Trade& t, double pnl, double actual, double without,
                          std::vector<std::string_view> labels) {
    std::string want;
    json::Writer w(want);
    w.begin_object();
    w.key("rowIndex").integer(t.row_index);
    w.key("date").string(t.entry_time);
    w.key("symbol").string(t.symbol);
    w.key("pnl").number(pnl);
    w.key("actual").number(actual);
    w.key("without").number(without);
    w.key("mistakes").begin_array();
    for (std::string_view label : labels) w.string(label);
    w.end_array();
    w.end_object();
    EXPECT_NE(text.find(want), std::string::npos) << want;
  };
  expect_point(trades[0], 2e12, 2e12, 0.0, {"back\\slash", "odd\"tag"});
  expect_point(trades[1], -5.0, 2e12 - 5, 0.0, {"Moved stop"});
  expect_point(trades[2], 7.25, 2e12 + 2.25, 7.25, {});
}

}  // namespace
}  // namespace quillmark::core::mistakes
