/*
 * Looks up the rule in force for a kind on a given day in an unsorted list. The latest version not
 * after the day decides, and the result is null if there is none or if it is a removal.
 */
#include "core/rules/version_at.h"

#include <gtest/gtest.h>

using namespace quillmark::core;

namespace {

// Without a limit the version has no definition, which makes it a removal.
RuleVersion version(const char* kind, const char* from, std::optional<double> limit) {
  RuleVersion v{kind, from, std::nullopt};
  if (limit) v.definition = Rule{kind, *limit, "amount", "hard", "", {}, 0};
  return v;
}

}  // namespace

TEST(RuleVersionAt, LatestDateNotAfterTheDay) {
  // Two maxDrawdown versions share 2024-02-01, and the later one in the list wins with 9. The kind
  // must match in full, so dailyLossLimitX never answers for dailyLossLimit.
  const std::vector<RuleVersion> versions{
      version("dailyLossLimit", "2024-01-01", 100),  version("maxDrawdown", "0000-01-01", 7),
      version("dailyLossLimit", "2024-03-01", 200),  version("dailyLossLimit", "2024-04-01", std::nullopt),
      version("maxDrawdown", "2024-02-01", 8),       version("maxDrawdown", "2024-02-01", 9),
      version("dailyLossLimitX", "2023-01-01", 300),
  };
  struct Case {
    const char* kind;
    const char* day;
    std::optional<double> limit;
  };
  const Case cases[] = {
      {"dailyLossLimit", "2023-12-31", std::nullopt}, {"dailyLossLimit", "2024-01-01", 100},
      {"dailyLossLimit", "2024-02-29", 100},          {"dailyLossLimit", "2024-03-01", 200},
      {"dailyLossLimit", "2024-04-01", std::nullopt}, {"dailyLossLimit", "2099-01-01", std::nullopt},
      {"maxDrawdown", "1999-06-30", 7},               {"maxDrawdown", "2024-02-01", 9},
      {"maxTradesPerDay", "2024-02-01", std::nullopt},
  };
  for (const auto& c : cases) {
    const Rule* r = rule_version_at(versions, c.kind, c.day);
    ASSERT_EQ(r != nullptr, c.limit.has_value()) << c.kind << " " << c.day;
    if (r) {
      EXPECT_EQ(r->limit, *c.limit) << c.kind << " " << c.day;
    }
  }
}
