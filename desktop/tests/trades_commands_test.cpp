// Commands of the saved trades through the dispatcher on a real workspace.
#include <gtest/gtest.h>

#include "desktop_testing/workspace.h"

namespace quillmark::desktop {
namespace {

class TradesCommandsTest : public testing::WorkspaceTest {};

TEST_F(TradesCommandsTest, TradeRiskUsesTheTypedStopAndTarget) {
  core::Trade t;
  t.symbol = "ES";
  t.side = "Long";
  t.entry = 100;
  t.exit = 110;
  t.initial_stop = 90;
  t.target = 130;
  const std::string row = std::to_string(insert(t));
  const std::string nulls = R"(ok:{"realizedR":null,"plannedRR":null,"stopWarning":null})";
  struct Case {
    std::string args;
    std::string reply;
  };
  const Case cases[] = {
      {R"("stop":95,"target":115)", R"(ok:{"realizedR":2.0,"plannedRR":3.0,"stopWarning":null})"},
      {R"("stop":95.0,"target":null)", R"(ok:{"realizedR":2.0,"plannedRR":null,"stopWarning":null})"},
      {R"("stop":105,"target":115)",
       R"(ok:{"realizedR":null,"plannedRR":null,"stopWarning":"Stop is above entry for a long. If this is a trailed stop, enter your initial stop for an accurate R."})"},
      {"", nulls},  // the stored stop and target are not used
      {R"("stop":0,"target":115)", nulls},
      {R"("stop":-5,"target":115)", nulls},
  };
  for (const auto& c : cases) {
    std::string args = R"({"rowIndex":)" + row + (c.args.empty() ? "" : "," + c.args) + "}";
    EXPECT_EQ(run("trade_risk", args), c.reply) << args;
  }

  EXPECT_EQ(run("trade_risk", R"({"rowIndex":)" + row + R"(,"stop":"95"})")
                .rfind("error:invalid args `stop` for command `trade_risk`: invalid type: string", 0),
            0u);
  execute("DELETE FROM trades");
  EXPECT_EQ(run("trade_risk", R"({"rowIndex":)" + row + R"(,"stop":95})"), "error:Trade no longer exists");
}

}  // namespace
}  // namespace quillmark::desktop
