// The insight pick as the dashboard asks for it: the snapshot's own insight list, the last
// one shown left out, the account and filter arguments as the dashboard command reads them.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "desktop_testing/workspace.h"

namespace quillmark::desktop {
namespace {

class InsightCommandsTest : public testing::WorkspaceTest {
 protected:
  // Two revenge trades of one day, in two accounts.
  void add_revenge_trades() {
    for (auto [account, pnl] : {std::pair{"A", -50.0}, std::pair{"B", -30.0}}) {
      core::Trade t;
      t.account = account;
      t.symbol = "ES";
      t.side = "Long";
      t.date = "2025-01-06";
      t.net_pnl = pnl;
      t.emotional_state = "Revenge";
      insert(t);
    }
  }
};

constexpr const char* kTilt =
    R"({"id":"tilt","type":"warning","title":"Revenge Is Costing You","body":"You've taken 2 trades while in a )"
    R"(Revenge state, winning only <span style=\"color:var(--red);font-weight:700\">0%</span> of them. The total )"
    R"(damage is <span style=\"color:var(--red);font-weight:700\">-$80.00</span>. These trades are almost always )"
    R"(avoidable — consider stepping away after a loss before re-entering.","strength":120.0})";

TEST_F(InsightCommandsTest, PicksFromTheSnapshotsInsights) {
  EXPECT_EQ(run("pick_insight"), "ok:null");
  add_revenge_trades();
  EXPECT_EQ(run("pick_insight"), std::string("ok:") + kTilt);
  EXPECT_EQ(run("pick_insight", R"({"exclude":"tilt"})"), "ok:null");
  EXPECT_EQ(run("pick_insight", R"({"exclude":"best_setup","accountId":null,"filter":null})"),
            std::string("ok:") + kTilt);
  // One account alone has a single revenge trade: nothing to say.
  EXPECT_EQ(run("pick_insight", R"({"accountId":"A"})"), "ok:null");
  EXPECT_EQ(run("pick_insight", R"({"filter":{"range":"custom","start":"2025-01-01","end":"2025-01-31"}})"),
            std::string("ok:") + kTilt);

  // The dashboard carries the same list under `insights`.
  auto snapshot = boost::json::parse(run("dashboard").substr(3)).as_object();
  EXPECT_EQ(snapshot.at("insights"), boost::json::parse(std::string("[") + kTilt + "]"));
}

TEST_F(InsightCommandsTest, ArgumentAndFilterErrors) {
  EXPECT_EQ(run("pick_insight", R"({"filter":{"range":"custom","start":"2025-03-01"}})"),
            "error:Choose a end date for the custom range");
  EXPECT_EQ(run("pick_insight", R"({"exclude":3})"),
            "error:invalid args `exclude` for command `pick_insight`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace quillmark::desktop
