// The headline scores with their tiers and copied 30-day trends.
#include "core/dashboard/score_trend.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <limits>

#include "core/json.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;

// Returns the raw text rather than a parsed object, so a test can also check the order of the
// members and how numbers are written.
std::string scores_text(std::optional<std::int64_t> trading, std::optional<double> discipline,
                        const bj::object& trends) {
  std::string text;
  json::Writer out(text);
  write_scores(out, trading, discipline, trends);
  return text;
}

// A half rounds away from zero: 74.5 becomes 75 and takes the higher label, and -0.5 becomes -1. A
// value too large for the integer, such as 1e300, is held at the largest one.
TEST(ScoreTrend, DisciplineIsRoundedBeforeItsLabel) {
  struct Case {
    double score;
    std::int64_t whole;
    const char* label;
  } cases[] = {{74.5, 75, "Strong"},  {89.5, 90, "Excellent"}, {49.4, 49, "Slipping"}, {49.5, 50, "Building"},
               {-0.5, -1, "Slipping"}, {1e300, std::numeric_limits<std::int64_t>::max(), "Excellent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    auto s = bj::parse(scores_text(std::nullopt, c.score, {})).as_object();
    EXPECT_EQ(s.at("discipline").at("score"), c.whole);
    EXPECT_EQ(s.at("discipline").at("label"), c.label);
  }
  // NaN has no whole number, so the result is empty rather than some arbitrary score.
  EXPECT_FALSE(whole_discipline_score(std::numeric_limits<double>::quiet_NaN()));
}

TEST(ScoreTrend, TradingTiers) {
  // The scores 90 and 89 sit on either side of a tier limit.
  for (auto [score, label] : {std::pair{90, "Excellent"}, {89, "Strong"}, {50, "Building"}, {0, "Slipping"}}) {
    auto s = bj::parse(scores_text(score, std::nullopt, {})).as_object();
    EXPECT_EQ(s.at("trading").at("label"), label);
  }
}

TEST(ScoreTrend, TrendMembersAreCopied) {
  // The score of 72 differs from last30 on purpose: the trend members come from this object and
  // are not worked out again from the score. The dates `from` and `to` are not written, and the
  // missing `history` of discipline becomes null.
  const auto trends = bj::parse(R"({"from":"2025-02-04","to":"2025-03-05",)"
                                R"("trading":{"last30":70,"previous30":60,"trend":10,"history":[{"date":"2025-03-05","value":70}]},)"
                                R"("discipline":{"last30":null,"previous30":null,"trend":null}})")
                          .as_object();
  EXPECT_EQ(scores_text(72, std::nullopt, trends),
            R"({"trading":{"score":72,"label":"Building","trend":10,"last30":70,"previous30":60,)"
            R"("history":[{"date":"2025-03-05","value":70}]},)"
            R"("discipline":{"score":null,"label":null,"trend":null,"last30":null,"previous30":null,"history":null}})");
  // No trend object at all.
  EXPECT_EQ(scores_text(std::nullopt, 80.0, {}),
            R"({"trading":{"score":null,"label":null,"trend":null,"last30":null,"previous30":null,"history":null},)"
            R"("discipline":{"score":80,"label":"Strong","trend":null,"last30":null,"previous30":null,"history":null}})");
}

}  // namespace
}  // namespace quillmark::core::dashboard
