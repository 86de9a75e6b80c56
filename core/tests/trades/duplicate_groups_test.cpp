// Duplicate groups of saved trades, by account selection, on a workspace database.
#include "core/trades/duplicate_groups.h"

#include <gtest/gtest.h>

#include "core/model.h"
#include "core/sql.h"
#include "testing/db_fixtures.h"

using namespace quillmark::core;

namespace {

using Groups = std::vector<std::vector<std::int64_t>>;

class DuplicateGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = quillmark::fixtures::open_memory_workspace();
    ASSERT_TRUE(opened);
    db = std::move(*opened);
  }
  // A trade of `account` with a ticket (may be empty) and a signature number (0: no entry).
  std::int64_t add(std::string account, std::string ticket, int signature) {
    Trade t;
    t.account = std::move(account);
    t.ticket = std::move(ticket);
    t.symbol = "es";
    t.date = "2024-01-05 09:30:00";
    if (signature) {
      t.entry = 100 + signature;
      t.exit = 101;
      t.qty = 1;
    }
    EXPECT_TRUE(insert_trade(db, t));
    return db.last_insert_rowid();
  }
  Groups groups(std::optional<std::string_view> account) {
    auto g = duplicate_groups(db, account);
    EXPECT_TRUE(g);
    return g ? *g : Groups{};
  }
  Database db;
};

TEST_F(DuplicateGroupsTest, TicketsThenSignaturesWithinOneAccount) {
  EXPECT_EQ(groups(std::nullopt), Groups{});
  // A, B share a ticket; B, C a signature: one group.
  auto a = add("acc", "T1", 1), b = add("acc", "T1", 2), c = add("acc", "", 2);
  // D, E share a signature; F, G a ticket; H has G's ticket and D's signature: it joins F, G.
  auto d = add("acc", "", 3), e = add("acc", "", 3), f = add("acc", "T2", 4), g = add("acc", "T2", 5),
       h = add("acc", "T2", 3);
  // One ticket in two accounts, and trades without entry or ticket: no group.
  add("acc", "T9", 6);
  add("other", "T9", 7);
  add("acc", "", 0);
  add("acc", "", 0);
  const Groups expected{{a, b, c}, {d, e}, {f, g, h}};
  EXPECT_EQ(groups(std::nullopt), expected);
  EXPECT_EQ(groups("all"), expected);
  EXPECT_EQ(groups("acc"), expected);
  EXPECT_EQ(groups("other"), Groups{});
  EXPECT_EQ(groups("ACC"), Groups{});
}

TEST_F(DuplicateGroupsTest, TheEmptyAccountIsAnAccountOfItsOwn) {
  auto a = add("", "T1", 1), b = add("", "T1", 1);
  add("x", "T1", 1);
  EXPECT_EQ(groups(""), (Groups{{a, b}}));
  EXPECT_EQ(groups(std::nullopt), (Groups{{a, b}}));
}

}  // namespace
