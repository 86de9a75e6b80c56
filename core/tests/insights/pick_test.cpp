#include "core/insights/pick.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace quillmark::core::insights {
namespace {

namespace bj = boost::json;

bj::value list(std::string_view text) { return bj::parse(text); }

std::string picked_id(const bj::value& insights, double fraction, std::optional<std::string_view> exclude = {}) {
  bj::value v = pick_weighted_insight(insights, exclude, fraction);
  if (v.is_null()) return "null";
  return std::string(v.at("id").as_string());
}

TEST(InsightPick, WeightedByStrengthInListOrder) {
  auto two = list(R"([{"id":"a","type":"warning","title":"A","body":"","strength":30.0},)"
                  R"({"id":"b","type":"positive","title":"B","body":"","strength":10}])");
  EXPECT_EQ(picked_id(two, 0), "a");
  EXPECT_EQ(picked_id(two, 0.75), "a");  // the remainder falls to exactly 0
  EXPECT_EQ(picked_id(two, 0.76), "b");
  EXPECT_EQ(picked_id(two, 1), "b");
  // The chosen element is copied whole, its keys in order.
  EXPECT_EQ(bj::serialize(pick_weighted_insight(two, std::nullopt, 0.9)),
            R"({"id":"b","type":"positive","title":"B","body":"","strength":10})");

  // Strengths that are zero or not numbers weigh nothing: the first is chosen.
  auto flat = list(R"([{"id":"a","strength":0},{"id":"b","strength":null},{"id":"c","strength":"9"}])");
  for (double f : {0.0, 0.5, 1.0}) EXPECT_EQ(picked_id(flat, f), "a");
  // A single candidate whatever its strength; negative weights count with their sign.
  EXPECT_EQ(picked_id(list(R"([{"id":"x","strength":-5}])"), 0.99), "x");
  // Total 20, remainder 10: passing a raises it to 20, b brings it to -10.
  EXPECT_EQ(picked_id(list(R"([{"id":"a","strength":-10},{"id":"b","strength":30}])"), 0.5), "b");
  auto negative = list(R"([{"id":"a","strength":-10},{"id":"b","strength":-10}])");
  EXPECT_EQ(picked_id(negative, 0.5), "a");  // -10 + 10 = 0
  EXPECT_EQ(picked_id(negative, 0), "b");    // 0 + 10, + 10: never at or below 0, so the last
  // A NaN fraction passes every candidate: the last is chosen.
  EXPECT_EQ(picked_id(two, std::nan("")), "b");
}

TEST(InsightPick, ExclusionAndNothingToChoose) {
  auto two = list(R"([{"id":"tilt","strength":30},{"id":"best_setup","strength":10}])");
  EXPECT_EQ(picked_id(two, 0, "tilt"), "best_setup");
  EXPECT_EQ(picked_id(two, 0, "nothing"), "tilt");
  EXPECT_EQ(picked_id(list(R"([{"id":"tilt","strength":30},{"id":"tilt","strength":1}])"), 0, "tilt"), "null");
  EXPECT_EQ(picked_id(list("[]"), 0.5), "null");
  EXPECT_EQ(picked_id(list(R"({"id":"tilt"})"), 0.5), "null");
  EXPECT_EQ(picked_id(nullptr, 0.5), "null");
  // An id that is not a text counts as the empty one.
  EXPECT_EQ(picked_id(list(R"([{"id":7,"strength":1},{"id":"b","strength":1}])"), 0, ""), "b");
}

TEST(InsightPick, FractionFromUuidBytes) {
  EXPECT_EQ(uuid_fraction("00000000-0000-4000-8000-000000000000"), 0x1p-10);
  EXPECT_EQ(uuid_fraction("01000000-0000-0000-ffff-ffffffffffff"), 0x1p-64);
  EXPECT_EQ(uuid_fraction("00000000-0000-0080-0000-000000000000"), 0.5);
  EXPECT_EQ(uuid_fraction("ffffffff-ffff-ffff-0000-000000000000"), 1.0);  // 2^64 - 1 rounds to 2^64
  auto drawn = random_fraction();
  ASSERT_TRUE(drawn);
  EXPECT_GE(*drawn, 0.0);
  EXPECT_LE(*drawn, 1.0);
}

}  // namespace
}  // namespace quillmark::core::insights
