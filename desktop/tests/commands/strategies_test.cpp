// The strategy commands as the strategy builder sends them: the stored list, saving with
// its checks and renames, and deleting by name.
#include <gtest/gtest.h>

#include "desktop_testing/workspace.h"

namespace quillmark::desktop {
namespace {

// Exercises saving, listing and deleting strategies, and what a rename does to the trades filed
// under the old name. Most checks compare the whole reply of read_strategies, so a refused save
// that changed even a timestamp would show. The trades link to a strategy by the text in their
// setup field, which is why the rename test reads that field back from the database after each
// change.
class StrategyCommandsTest : public testing::WorkspaceTest {
 protected:
  // The name and the extra keys are pasted in unescaped; the extra text must begin with a comma.
  std::string save(const std::string& name, const std::string& more = "") {
    return run("save_strategy", R"({"name":")" + name +
                                    R"(","description":"","confluences":["VWAP"],"color":"#0a84ff")" + more + "}");
  }
  std::string setups() {
    auto guard = app_.values().find<AppState>()->lock();
    std::string out;
    auto trades = core::read_trade_rows(guard->db());
    // Brackets keep spaces around a setup visible when strings are compared.
    for (const auto& t : *trades) out += "[" + t.setup + "]";
    return out;
  }
  void add_trade(const std::string& setup) {
    core::Trade t;
    t.symbol = "NQ";
    t.setup = setup;
    insert(t);
  }
};

TEST_F(StrategyCommandsTest, SavesReadsAndDeletes) {
  EXPECT_EQ(run("read_strategies"), "ok:[]");
  EXPECT_EQ(run("save_strategy",
                R"({"name":"  Opening range  ","description":"","confluences":[],"color":"#30d158"})"),
            R"(ok:{"success":true})");
  const std::string list = run("read_strategies");
  const std::string head =
      R"(ok:[{"name":"Opening range","description":"","confluences":[],"color":"#30d158","created":")";
  const std::string tail = R"(+00:00","examples":[]}])";
  ASSERT_EQ(list.rfind(head, 0), 0u) << list;
  ASSERT_TRUE(list.ends_with(tail)) << list;
  // Seconds, then 0, 3, 6 or 9 digits of fraction.
  const std::size_t stamp = list.size() - head.size() - tail.size();
  // A stamp such as 2025-03-01T12:00:00 has 19 characters. A fraction adds a point and its digits:
  // 19 + 1 + 3 = 23, then 26 and 29.
  EXPECT_TRUE(stamp == 19 || stamp == 23 || stamp == 26 || stamp == 29) << list;

  struct Case {
    std::string args, reply;
  };
  // Each limit is passed by one: 7 examples against 6, and 2001 characters against 2000. A blank
  // name is refused for a new strategy and for an edit alike.
  for (const auto& c : std::vector<Case>{
           {R"({"name":" \t ","description":"","confluences":[],"color":""})", "error:Name required"},
           {R"({"name":" \t ","description":"","confluences":[],"color":"","originalName":"Opening range"})",
            "error:Name required"},
           {R"({"name":"X","description":"","confluences":[],"color":"","examples":["1","2","3","4","5","6","7"]})",
            "error:Pin up to 6 examples"},
           {R"({"name":"X","description":")" + std::string(2001, 'd') + R"(","confluences":[],"color":""})",
            "error:A strategy description can be up to 2000 characters"},
           {R"({"name":"X","description":"","confluences":[1],"color":""})",
            "error:invalid args `confluences` for command `save_strategy`: invalid type: integer `1`, expected a string"},
       })
    EXPECT_EQ(run("save_strategy", c.args), c.reply) << c.args;
  EXPECT_EQ(run("read_strategies"), list);

  // Blank examples and exact repeats are dropped, but the rest are not trimmed, so "a" and " a"
  // both stay.
  EXPECT_EQ(save("Breakout", R"(,"originalName":null,"examples":["a"," a","a","","  "])"), R"(ok:{"success":true})");
  EXPECT_NE(run("read_strategies").find(R"("examples":["a"," a"]}])"), std::string::npos);
  // Deleting ignores case and outer spaces, and a name that was never saved still reports success.
  EXPECT_EQ(run("delete_strategy", R"({"name":" breakout "})"), R"(ok:{"success":true})");
  EXPECT_EQ(run("delete_strategy", R"({"name":"never saved"})"), R"(ok:{"success":true})");
  EXPECT_EQ(run("read_strategies"), list);
}

TEST_F(StrategyCommandsTest, RenamesCarryTheTrades) {
  ASSERT_EQ(save("A"), R"(ok:{"success":true})");
  ASSERT_EQ(save("Breakout"), R"(ok:{"success":true})");
  for (const char* s : {"Breakout", " Breakout ", "breakout"}) add_trade(s);
  EXPECT_EQ(save("ORB", R"(,"originalName":"Breakout")"), R"(ok:{"success":true})");
  // The rename ignores outer spaces in a trade's setup but not case: " Breakout " becomes ORB,
  // while "breakout" is left alone.
  EXPECT_EQ(setups(), "[ORB][ORB][breakout]");
  const std::string list = run("read_strategies");
  EXPECT_NE(list.find(R"({"name":"A",)"), std::string::npos);
  EXPECT_LT(list.find(R"({"name":"A",)"), list.find(R"({"name":"ORB",)"));

  // Renaming A to a name already taken fails in the database, and the list below shows that both
  // strategies survive unchanged.
  const std::string reply = save("ORB", R"(,"originalName":"A")");
  EXPECT_EQ(reply.rfind("error:Database error: ", 0), 0u) << reply;
  EXPECT_EQ(run("read_strategies"), list);
  EXPECT_EQ(run("delete_strategy", R"({"name":"orb"})"), R"(ok:{"success":true})");
  // Deleting a strategy leaves the setup text of its trades in place.
  EXPECT_EQ(setups(), "[ORB][ORB][breakout]");
}

}  // namespace
}  // namespace quillmark::desktop
