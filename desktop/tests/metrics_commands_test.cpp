// The trade figure commands through the dispatcher on a real workspace: the trades page's
// summary strip and the journal quiz's day summary.
#include <gtest/gtest.h>

#include "desktop_testing/workspace.h"

namespace quillmark::desktop {
namespace {

using core::Trade;

// Builds trades that differ only in net P&L, so the totals below can be traced to these amounts.
// Passing nullopt leaves a trade without a result, which trade_summary counts as unresolved.
Trade with_pnl(std::optional<double> pnl) {
  Trade t;
  t.symbol = "ES";
  t.side = "Long";
  t.entry_time = "2024-05-02 09:30:00";
  t.net_pnl = pnl;
  return t;
}

class MetricsCommandsTest : public testing::WorkspaceTest {};

TEST_F(MetricsCommandsTest, TradeSummaryOfTheListedTrades) {
  // With a band of 5 dollars the trade at 2 counts as breakeven, not as a win.
  setting("breakeven", R"({"default":{"mode":"dollar","amount":5}})");
  auto win = insert(with_pnl(100));
  auto loss = insert(with_pnl(-50));
  auto flat = insert(with_pnl(2));
  auto open = insert(with_pnl(std::nullopt));
  // Stored but not listed: if the command summed the whole table, netPnl would be 1052 instead of
  // 52.
  auto left_out = insert(with_pnl(1000));
  (void)left_out;
  // The loss is listed twice and two ids match no row, yet the reply counts four trades: repeats
  // collapse and unknown ids are dropped.
  const std::string rows = "[" + std::to_string(open) + "," + std::to_string(loss) + "," + std::to_string(win) + "," +
                           std::to_string(flat) + "," + std::to_string(loss) + ",424242,-1]";
  // Win rate leaves the breakeven trade out, 1 of 2, while profit factor still counts its gain:
  // (100 + 2) / 50 = 2.04. Expectancy is 52 / 3, over the resolved trades.
  EXPECT_EQ(run("trade_summary", R"({"rowIndices":)" + rows + "}"),
            R"(ok:{"trades":4,"resolved":3,"unresolved":1,"netPnl":52.0,"wins":1,"losses":1,"breakeven":1,)"
            R"("winRate":50.0,"avgWin":100.0,"avgLoss":-50.0,"profitFactor":2.04,"expectancy":17.333333333333332})");
  EXPECT_EQ(run("trade_summary", R"({"rowIndices":[)" + std::to_string(win) + "]}"),
            R"(ok:{"trades":1,"resolved":1,"unresolved":0,"netPnl":100.0,"wins":1,"losses":0,"breakeven":0,)"
            R"("winRate":100.0,"avgWin":100.0,"avgLoss":null,"profitFactor":"∞","expectancy":100.0})");
  EXPECT_EQ(run("trade_summary", R"({"rowIndices":[]})"),
            R"(ok:{"trades":0,"resolved":0,"unresolved":0,"netPnl":-0.0,"wins":0,"losses":0,"breakeven":0,)"
            R"("winRate":null,"avgWin":null,"avgLoss":null,"profitFactor":null,"expectancy":null})");
}

TEST_F(MetricsCommandsTest, QuizSummaryOfTheListedTrades) {
  auto win = insert(with_pnl(100));
  Trade calm = with_pnl(-50);
  calm.plan_followed = "yes";
  calm.mindset = "calm";
  auto loss = insert(calm);
  const std::string both = std::to_string(win) + "," + std::to_string(loss);
  // The pair is sent twice, yet the total is 100 - 50 = 50 and not 100, so repeated rows count
  // once here too.
  EXPECT_EQ(run("quiz_summary", R"({"rowIndices":[)" + both + "," + both + "]}"),
            R"(ok:{"scores":{"tiltScore":50.0,"disciplineScore":55.0,"overallScore":52.0},"totalPnl":50.0,"unresolved":0})");
  const std::string nothing =
      R"(ok:{"scores":{"tiltScore":0.0,"disciplineScore":0.0,"overallScore":0.0},"totalPnl":-0.0,"unresolved":0})";
  EXPECT_EQ(run("quiz_summary", R"({"rowIndices":[]})"), nothing);
  EXPECT_EQ(run("quiz_summary", R"({"rowIndices":[777,-3]})"), nothing);
}

TEST_F(MetricsCommandsTest, RowListsAreCheckedBeforeAnythingIsRead) {
  struct Case {
    const char* command;
    const char* args;
    const char* reply;
  };
  // One bad element refuses the whole list: in the third case the valid 1 does not save the call
  // from 2.5.
  const Case cases[] = {
      {"trade_summary", "{}",
       "error:invalid args `rowIndices` for command `trade_summary`: command trade_summary missing required key rowIndices"},
      {"quiz_summary", R"({"rowIndices":5})",
       "error:invalid args `rowIndices` for command `quiz_summary`: invalid type: integer `5`, expected a sequence"},
      {"trade_summary", R"({"rowIndices":[1,2.5]})",
       "error:invalid args `rowIndices` for command `trade_summary`: invalid type: floating point `2.5`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args), c.reply) << c.args;
}

}  // namespace
}  // namespace quillmark::desktop
