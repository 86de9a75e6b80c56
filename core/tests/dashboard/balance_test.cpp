/*
 * Checks how an account is named and how the accounts behind a selection of trades are gathered
 * with their starting balances.
 */
#include "core/dashboard/balance.h"

#include <gtest/gtest.h>

#include "core/model.h"

namespace quillmark::core::dashboard {
namespace {

Trade of_account(std::string account) {
  Trade t;
  t.account = std::move(account);
  return t;
}

// A name of white space counts as none and gives way to the identifier, while " Prop " keeps its
// spaces. The empty identifier has nothing to fall back to and reads "Unassigned".
TEST(DashboardBalance, AccountNamesFallBackToTheIdentifier) {
  const AccountNames names = {{"a", "   "}, {"b", " Prop "}, {"", ""}};
  EXPECT_EQ(account_name_or_id(names, "a"), "a");
  EXPECT_EQ(account_name_or_id(names, "b"), " Prop ");
  EXPECT_EQ(account_name_or_id(names, "unknown"), "unknown");
  EXPECT_EQ(account_name_or_id(names, ""), "Unassigned");
}

TEST(DashboardBalance, IncludedAccountsNeedEveryBalance) {
  const std::vector<Trade> trades = {of_account("b"), of_account("a"), of_account("b"), of_account("")};
  auto all = included_accounts(trades, "all", {{"a", 100}, {"b", 50}, {"", 1}});
  // Each account appears once, in sorted order, although "b" trades twice; the sum is 1 + 100 +
  // 50.
  EXPECT_EQ(all.ids, (std::vector<std::string>{"", "a", "b"}));
  EXPECT_TRUE(all.has_balance);
  EXPECT_EQ(all.balance_sum, 151);

  auto missing = included_accounts(trades, "all", {{"a", 100}});
  EXPECT_FALSE(missing.has_balance);
  EXPECT_EQ(missing.missing, (std::vector<std::string>{"", "b"}));

  auto none = included_accounts({}, "all", {{"a", 100}});
  EXPECT_TRUE(none.ids.empty());
  // Without accounts there is no balance either, even though none is listed as missing.
  EXPECT_FALSE(none.has_balance);
  EXPECT_TRUE(none.missing.empty());

  // Choosing one account leaves the others out, so their lack of a balance does not matter.
  auto one = included_accounts(trades, "a", {{"a", 100}});
  EXPECT_EQ(one.ids, std::vector<std::string>{"a"});
  EXPECT_TRUE(one.has_balance);
}

}  // namespace
}  // namespace quillmark::core::dashboard
