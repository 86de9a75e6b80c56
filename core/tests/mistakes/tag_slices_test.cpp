/*
 * Feeds tagged trades to mistake_tag_slices and checks the donut written by write_mistake_donut. A
 * loss is shared over the tags of its trade, summed per tag as cost and net, ordered, and cut down
 * to a few slices, while "tags" keeps the full list. donut_text() gives the raw text and donut()
 * parses it, both on top of priced(), which points into the caller's trades.
 */
#include "core/mistakes/tag_slices.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::mistakes {
namespace {

namespace bj = boost::json;

// Tags such as "t0" or "won" are left out of this map and so show their identifier as label.
const MistakeLabels kLabels = {{"moved-stop", "Moved stop"}, {"oversized", "Oversized"},
                               {"held-too-long", "Held too long"}, {"a", "A"}, {"b", "B"}, {"c", "C"}};

// No outcome is attached here, so whether the trade counts as a loss is decided by its P&L in
// cents. A test that needs another outcome sets it afterwards.
Trade tagged(std::int64_t row, double pnl, std::vector<std::string> mistakes) {
  Trade t;
  t.row_index = row;
  t.date = "2025-03-03 10:00:00";
  t.net_pnl = pnl;
  t.mistakes = std::move(mistakes);
  return t;
}

// The entries point at the elements of `trades`, which must stay alive and unmoved while they are
// used.
std::vector<PricedTrade> priced(const std::vector<Trade>& trades) {
  std::vector<PricedTrade> out;
  for (const Trade& t : trades) out.push_back({&t, t.net_pnl.value_or(0)});
  return out;
}

std::string donut_text(const std::vector<Trade>& trades, const MistakeLabels& labels = kLabels) {
  std::string text;
  json::Writer out(text);
  write_mistake_donut(out, mistake_tag_slices(priced(trades), labels));
  return text;
}

bj::object donut(const std::vector<Trade>& trades, const MistakeLabels& labels = kLabels) {
  return bj::parse(donut_text(trades, labels)).as_object();
}

std::vector<std::string> ids_of(const bj::value& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows.as_array()) ids.emplace_back(r.at("id").as_string());
  return ids;
}

TEST(MistakeTagSlices, DistinctIdentifiersAreSortedByBytesEachOnce) {
  Trade t = tagged(1, 0, {"moved-stop", "", "Oversized", "moved-stop", "oversized"});
  std::vector<std::string_view> want = {"", "Oversized", "moved-stop", "oversized"};
  EXPECT_EQ(distinct_mistake_ids(t), want);
  EXPECT_TRUE(distinct_mistake_ids(tagged(1, 0, {})).empty());
}

TEST(MistakeTagSlices, NoMistakeGivesTheEmptyDonut) {
  EXPECT_EQ(donut_text({}), R"({"cost":0.0,"slices":[],"tags":[]})");
  // Untagged trades add nothing, so even the loss of 50 leaves the cost at zero.
  EXPECT_EQ(donut_text({tagged(1, -50, {}), tagged(2, 20, {})}), R"({"cost":0.0,"slices":[],"tags":[]})");
}

// A trade's loss and P&L split evenly over its distinct tags; a repeated tag counts once.
TEST(MistakeTagSlices, ALossSplitsOverItsDistinctTags) {
  // The loss of 90 is halved into 45 for each of two tags. Counting the repeated tag again would
  // give thirds of 30 and list row 7 twice.
  auto d = donut({tagged(7, -90, {"moved-stop", "oversized", "moved-stop"})});
  EXPECT_EQ(json::to_string(d.at("tags")),
            R"([{"id":"moved-stop","label":"Moved stop","cost":45.0,"net":-45.0,"share":0.5,"trades":1,"rowIndices":[7]},)"
            R"({"id":"oversized","label":"Oversized","cost":45.0,"net":-45.0,"share":0.5,"trades":1,"rowIndices":[7]}])");
  EXPECT_EQ(d.at("cost"), 90.0);
  EXPECT_EQ(d.at("slices"), d.at("tags"));
}

TEST(MistakeTagSlices, WinsCostNothingButKeepTheirNet) {
  // "oversized" nets 30 + 5 = 35 and "moved-stop" nets 10. With a total cost of zero the share is
  // written as 0.0, where a plain division would have no value.
  auto d = donut({tagged(1, 30, {"oversized"}), tagged(2, 10, {"moved-stop"}), tagged(3, 5, {"oversized"})});
  EXPECT_EQ(d.at("cost"), 0.0);
  EXPECT_EQ(d.at("slices"), bj::array());
  // Equal cost: the smaller net first.
  EXPECT_EQ(ids_of(d.at("tags")), (std::vector<std::string>{"moved-stop", "oversized"}));
  for (const auto& row : d.at("tags").as_array()) {
    EXPECT_EQ(row.at("cost"), 0.0);
    EXPECT_EQ(row.at("share"), 0.0);
  }
  EXPECT_EQ(d.at("tags").at(1).at("net"), 35.0);
  EXPECT_EQ(d.at("tags").at(1).at("rowIndices"), bj::parse("[1,3]"));
}

TEST(MistakeTagSlices, RowsOrderByCostThenNetThenLabelBytes) {
  // Identifiers in the opposite order of their labels: the labels decide.
  MistakeLabels labels = {{"x1", "Moved stop"}, {"x2", "Held too long"}, {"x3", "held too long"}};
  // "gone" comes first with a cost of 25. The other three tie on cost 10 and net -10, so the label
  // bytes decide: "Held too long", "Moved stop", then "held too long", because capitals sort
  // before small letters.
  auto d = donut({tagged(1, -10, {"x1"}), tagged(2, -10, {"x2"}), tagged(3, -10, {"x3"}), tagged(4, -25, {"gone"})},
                 labels);
  EXPECT_EQ(ids_of(d.at("tags")), (std::vector<std::string>{"gone", "x2", "x1", "x3"}));
  // A tag missing from the map shows its identifier.
  EXPECT_EQ(d.at("tags").at(0).at("label"), "gone");
}

TEST(MistakeTagSlices, FiveSlicesAtMostWithOtherLast) {
  std::vector<Trade> five;
  // The costs are 10, 20, 30, 40 and 50 for t0 to t4. Five costly tags still fit without a fold.
  for (int i = 0; i < 5; ++i) five.push_back(tagged(i, -10.0 * (i + 1), {"t" + std::to_string(i)}));
  auto d5 = donut(five);
  EXPECT_EQ(d5.at("slices").as_array().size(), 5u);
  EXPECT_EQ(d5.at("slices"), d5.at("tags"));

  // The costs are now t5 60, t4 50, t3 40, t2 30, t1 20 and t0 10 + 3 = 13, in total 213. Four
  // slices stay; t1 and t0 fold into "other" with 33, a share of 33 / 213. Its row numbers are
  // merged in ascending order. The winning tag must stay out of the fold, or its 50 would turn the
  // net positive.
  std::vector<Trade> six = five;
  six.push_back(tagged(5, -60, {"t5"}));
  six.push_back(tagged(6, -3, {"t0"}));  // t0 now holds two trades
  six.push_back(tagged(8, 50, {"won"}));
  auto d6 = donut(six);
  EXPECT_EQ(ids_of(d6.at("slices")), (std::vector<std::string>{"t5", "t4", "t3", "t2", "other"}));
  EXPECT_EQ(json::to_string(d6.at("slices").at(4)),
            R"({"id":"other","label":"Other","cost":33.0,"net":-33.0,"share":0.15492957746478872,"trades":3,)"
            R"("rowIndices":[0,1,6]})");
  // A tag that cost nothing never becomes a slice but stays a tag.
  EXPECT_EQ(ids_of(d6.at("tags")).back(), "won");
  EXPECT_EQ(d6.at("cost"), 213.0);
}

TEST(MistakeTagSlices, LossesFollowTheAttachedOutcome) {
  // Inside the account's breakeven band: the loss adds to net only.
  Trade inside = tagged(1, -5, {"oversized"});
  // The band is in cents, so 500 covers the loss of 5. The attached breakeven keeps it out of the
  // cost even though the P&L is negative.
  inside.breakeven_band_cents = 500;
  inside.outcome = Outcome::Breakeven;
  // A hundredth shared by three tags rounds to nothing for each.
  auto d = donut({inside, tagged(2, -0.01, {"a", "b", "c"})});
  EXPECT_EQ(d.at("cost"), 0.0);
  EXPECT_EQ(d.at("slices"), bj::array());
  for (const auto& row : d.at("tags").as_array()) {
    if (row.at("id") == "oversized") EXPECT_EQ(row.at("net"), -5.0);
    else EXPECT_EQ(row.at("net"), 0.0);
  }
  // Without an attached outcome the sign of the P&L in cents decides.
  auto tiny = donut({tagged(3, -0.004, {"a"}), tagged(4, -0.006, {"b"})});
  EXPECT_EQ(ids_of(tiny.at("slices")), (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace quillmark::core::mistakes
