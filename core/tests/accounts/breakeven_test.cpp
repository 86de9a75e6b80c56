// Bounds of a breakeven rule and saving one into the workspace setting.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/accounts/breakeven.h"
#include "core/settings.h"
#include "testing/db_fixtures.h"

using namespace quillmark::core;

namespace {

// Turns success into "(ok)", so that accepted and refused cases fit in one table of expected
// texts.
std::string error_of(const auto& r) { return r ? std::string("(ok)") : describe_error(r.error()); }

TEST(BreakevenRuleBounds, AmountFirstThenR) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string amount = "The breakeven amount must be zero or more";
  const std::string r = "The breakeven R must be between 0 and 1";
  struct Case {
    double amount, r;
    std::string expected;
  };
  // Both limits are inclusive: 1,000,000 passes and 1,000,000.01 does not. The pair -1 and 5
  // breaks both bounds and reports the amount, which shows the order of the checks. NaN is refused
  // in either field.
  const Case cases[] = {
      {0, 0, "(ok)"},         {1'000'000, 1, "(ok)"}, {1'000'000.01, 0.1, amount}, {-1, 5, amount},
      {nan, 0.1, amount},     {0.5, 1.5, r},          {0.5, -0.1, r},             {0.5, nan, r},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(check_breakeven_rule({BreakevenRule::Mode::Dollar, c.amount, c.r})), c.expected)
        << c.amount << " " << c.r;
}

TEST(SaveBreakevenRule, AddressesTheDefaultOrOneAccount) {
  auto db = quillmark::fixtures::open_memory_workspace();
  ASSERT_TRUE(db);
  const BreakevenRule five{BreakevenRule::Mode::Dollar, 5, 0.1};
  // A missing, empty, blank or "all" id addresses the default rule and not an account.
  for (std::optional<std::string_view> id : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                                             std::optional<std::string_view>(" \t"), std::optional<std::string_view>("all")}) {
    // Clears the default first, so that each pass proves its own save and not the one before it.
    ASSERT_TRUE(save_breakeven_rule(*db, std::nullopt, std::nullopt));
    auto saved = save_breakeven_rule(*db, id, five);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->default_rule, five);
    EXPECT_TRUE(saved->accounts.empty());
  }
  // The id is trimmed on saving: the rule stored for " acc " is the one removed for "acc" below.
  ASSERT_TRUE(save_breakeven_rule(*db, " acc ", five));
  auto removed = save_breakeven_rule(*db, "acc", std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->accounts.empty());
  // Nothing is written for a rule out of bounds.
  EXPECT_EQ(error_of(save_breakeven_rule(*db, "acc", BreakevenRule{BreakevenRule::Mode::R, 1, 2})),
            "The breakeven R must be between 0 and 1");
  // Reads the setting back from the database: it must equal the state after the removal, so the
  // refused rule left no trace.
  auto stored = load_settings(*db);
  ASSERT_TRUE(stored);
  EXPECT_EQ(load_breakeven_settings(*stored), *removed);
}

}  // namespace
