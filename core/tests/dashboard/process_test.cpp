// The journal's process figures: plan answers by day, clean trades against mistakes,
// mindset after losses and the strategy checklists.
#include "core/dashboard/process.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/dashboard/calendar_days.h"
#include "core/dashboard/periods.h"
#include "core/json.h"
#include "core/trade.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;

// A dated trade; no band, so its outcome follows the built-in rule (0.00 is breakeven).
Trade trade(std::int64_t row, std::string date, std::optional<double> pnl, std::string plan = "",
            std::vector<std::string> mistakes = {}) {
  Trade t;
  t.row_index = row;
  t.date = std::move(date);
  t.net_pnl = pnl;
  t.plan_followed = std::move(plan);
  t.mistakes = std::move(mistakes);
  return t;
}

// Passes the trades on in the order given, without sorting, so tests that depend on sequence list
// them by day. When figures is given it receives what process returns beside the JSON.
bj::object process_of(const std::vector<Trade>& trades, const mistakes::MistakeLabels& labels = {},
                      const std::vector<Strategy>& strategies = {}, ProcessFigures* figures = nullptr) {
  const metrics::TradeRefs refs = metrics::trade_refs(trades);
  // The win and loss groups are built from this list, while the plan counts come from refs, which
  // still holds trades without a result.
  const auto resolved = resolved_day_trades(refs);
  std::string text;
  json::Writer out(text);
  out.begin_object();
  ProcessFigures f = process(out, refs, resolved, labels, strategies, metrics::RuleViolationIndex{});
  out.end_object();
  if (figures) *figures = f;
  return bj::parse(text).as_object();
}

// Boost.JSON keeps keys in insertion order, so this is the order written. The views point into o,
// which has to outlive the result.
std::vector<std::string_view> keys_of(const bj::object& o) {
  std::vector<std::string_view> keys;
  for (const auto& kv : o) keys.push_back(kv.key());
  return keys;
}

// Rate and average are null, not 0, because an empty group has nothing to divide by; the net is a
// real sum of 0.0.
constexpr std::string_view kEmptyGroup = R"({"count":0,"net":0.0,"wins":0,"losses":0,"winRate":null,"average":null,"rowIndices":[]})";

TEST(Process, NoTrades) {
  // Starts with a score of 42 so that the check further down proves it was replaced by no score.
  ProcessFigures figures{42.0};
  auto p = process_of({}, {}, {}, &figures);
  EXPECT_EQ(keys_of(p), (std::vector<std::string_view>{"daily", "mindsetStats", "journalled", "trades", "planAnswered",
                                                       "plan", "disciplineScore", "disciplineParts", "clean",
                                                       "withMistakes", "mistakes", "mindset", "confluences",
                                                       "minimumSample"}));
  EXPECT_EQ(p.at("daily"), bj::array());
  const auto& rows = p.at("mindsetStats").as_array();
  ASSERT_EQ(rows.size(), 4u);
  // mindsetStats has a row for each of the four words in this fixed order, even without trades;
  // the counts object under mindset leaves unused words out.
  const char* words[] = {"calm", "hesitant", "impulsive", "tilted"};
  for (std::size_t i = 0; i < 4; ++i) {
    bj::object expected = bj::parse(kEmptyGroup).as_object();
    expected["mindset"] = words[i];
    EXPECT_EQ(rows[i], expected);
  }
  EXPECT_EQ(p.at("journalled"), 0);
  EXPECT_EQ(p.at("trades"), 0);
  EXPECT_EQ(p.at("planAnswered"), 0);
  EXPECT_EQ(p.at("plan"), bj::parse(R"({"yes":0,"partly":0,"no":0})"));
  EXPECT_TRUE(p.at("disciplineScore").is_null());
  EXPECT_FALSE(figures.discipline_score);
  // The parts are listed even when there is no score to make from them.
  EXPECT_EQ(p.at("disciplineParts").as_array().size(), 4u);
  EXPECT_EQ(p.at("clean"), bj::parse(kEmptyGroup));
  EXPECT_EQ(p.at("withMistakes"), bj::parse(kEmptyGroup));
  EXPECT_EQ(p.at("mistakes"), bj::array());
  EXPECT_EQ(json::to_string(p.at("mindset")), R"({"counts":{},"answered":0,"tiltShare":null,)"
                                               R"("afterLoss":{"count":0,"tiltShare":null},)"
                                               R"("otherwise":{"count":0,"tiltShare":null},"comparable":false})");
  // Doubled braces are fmt's way to write a literal brace; the single pairs take the two empty
  // groups.
  EXPECT_EQ(json::to_string(p.at("confluences")),
            fmt::format(R"({{"all":{},"fewer":{},"comparable":false}})", kEmptyGroup, kEmptyGroup));
  EXPECT_EQ(p.at("minimumSample"), 10);
}

TEST(Process, DailyPlanSeries) {
  std::vector<Trade> trades = {
      trade(1, "2025-03-02", 5),  // no answer before any answer
      trade(2, "2025-03-03", 10, "yes"),
      trade(3, "2025-03-03", -5, "partly"),
      trade(4, "2025-03-04", 1, "no"),
      trade(5, "2025-03-05", 1),  // a day without answers
      trade(6, "2025-03-05", std::nullopt, "YES"),  // texts compare exactly
  };
  // auto copies the array out of the temporary object, which is gone after this line; a reference
  // would dangle.
  auto daily = process_of(trades).at("daily").as_array();
  ASSERT_EQ(daily.size(), 4u);
  EXPECT_EQ(json::to_string(daily[0]),
            R"({"date":"2025-03-02","trades":1,"answered":0,"yes":0,"partly":0,"no":0,"score":null,"cumulative":null})");
  // A partly counts as half a yes: (1 + 0.5) of 2 answers is 75.
  EXPECT_EQ(json::to_string(daily[1]),
            R"({"date":"2025-03-03","trades":2,"answered":2,"yes":1,"partly":1,"no":0,"score":75.0,"cumulative":75.0})");
  EXPECT_EQ(daily[2].at("score"), 0.0);
  // The cumulative score weighs answers, not days: 1.5 of 3 answers is 50, where the mean of the
  // two day scores would be 37.5.
  EXPECT_EQ(daily[2].at("cumulative"), 50.0);
  EXPECT_EQ(daily[3].at("trades"), 2);
  // "YES" is not the word "yes", so the trade counts on its day, even without a result, but not as
  // answered. The score is then null and the cumulative one is carried forward.
  EXPECT_EQ(daily[3].at("answered"), 0);
  EXPECT_TRUE(daily[3].at("score").is_null());
  EXPECT_EQ(daily[3].at("cumulative"), 50.0);
}

TEST(Process, PlanAnswersAndCleanTrades) {
  // The exact words yes, partly and no win over risk_followed, which is used only when the text is
  // something else: "Yes" with false gives No.
  auto answered = [](std::string plan, std::optional<bool> risk) {
    Trade t = trade(0, "2025-03-03", 1, std::move(plan));
    t.risk_followed = risk;
    return plan_answer(t);
  };
  EXPECT_EQ(answered("yes", false), PlanAnswer::Yes);
  EXPECT_EQ(answered("partly", true), PlanAnswer::Partly);
  EXPECT_EQ(answered("no", true), PlanAnswer::No);
  EXPECT_EQ(answered("", true), PlanAnswer::Yes);
  EXPECT_EQ(answered("Yes", false), PlanAnswer::No);
  EXPECT_EQ(answered("", std::nullopt), PlanAnswer::None);

  std::vector<Trade> trades = {
      trade(1, "2025-03-03", 100),                                  // legacy yes: clean
      trade(2, "2025-03-03", 50),                                   // unanswered: never clean
      trade(3, "2025-03-03", 20, "partly"),                         // not clean
      trade(4, "2025-03-03", -30, "yes", {"oversized"}),            // with mistakes
      trade(5, "2025-03-04", std::nullopt, "yes"),                  // unresolved
      trade(6, "2025-03-04", 0, "yes"),                             // clean breakeven
      trade(7, "not a date", 500, "yes"),                           // undated: left out
  };
  // Row 1 has no plan text and is answered through this flag alone. Row 2 gets only a mood, which
  // makes it journalled but not answered, hence 6 against 5 below.
  trades[0].risk_followed = true;
  trades[1].emotional_state = "Calm";
  auto p = process_of(trades);
  EXPECT_EQ(p.at("trades"), 6);
  EXPECT_EQ(p.at("journalled"), 6);  // each dated trade has an answer or a mood
  EXPECT_EQ(p.at("planAnswered"), 5);
  EXPECT_EQ(p.at("plan"), bj::parse(R"({"yes":4,"partly":1,"no":0})"));
  // A breakeven trade stays out of the win rate, 1 win of 1 decided trade, but counts in the
  // average, 100 over 2 trades.
  EXPECT_EQ(json::to_string(p.at("clean")),
            R"({"count":2,"net":100.0,"wins":1,"losses":0,"winRate":100.0,"average":50.0,"rowIndices":[1,6]})");
  // Following the plan does not outweigh a listed mistake, so row 4 is here. Row 3, partly and
  // without mistakes, is in neither group.
  EXPECT_EQ(json::to_string(p.at("withMistakes")),
            R"({"count":1,"net":-30.0,"wins":0,"losses":1,"winRate":0.0,"average":-30.0,"rowIndices":[4]})");
  const auto& daily = p.at("daily").as_array();
  ASSERT_EQ(daily.size(), 2u);
  EXPECT_EQ(daily[1].at("yes"), 2);  // the unresolved trade is still answered on its day
  // Plan, no mistakes and the one part that needs no rules or checklist.
  EXPECT_TRUE(p.at("disciplineScore").is_double());
}

TEST(Process, MistakeRows) {
  std::vector<Trade> trades;
  std::int64_t row = 0;
  // Row numbers run on across calls, so the last trade of the setup, with two mistakes, is row 21.
  auto add = [&](int n, double pnl, std::string plan, std::vector<std::string> mistakes) {
    for (int i = 0; i < n; ++i) trades.push_back(trade(++row, "2025-03-03", pnl, plan, mistakes));
  };
  add(6, 10, "yes", {});
  add(3, -10, "yes", {});
  add(3, 10, "no", {"oversized"});
  add(7, -20, "no", {"oversized", "oversized"});  // listed twice, counted once
  add(1, -300, "yes", {"c-0123456789ab"});
  add(1, -40, "yes", {"late-entry", "moved-stop"});
  const mistakes::MistakeLabels labels = {
      {"oversized", "Oversized"}, {"late-entry", "Late entry"}, {"moved-stop", "Moved stop"}};

  // Nine clean trades: nothing is comparable yet.
  auto rows = process_of(trades, labels).at("mistakes").as_array();
  // The rows are ordered by net with the worst first: -300, -110, -40, -40.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].at("id"), "c-0123456789ab");
  // An id without an entry in labels serves as its own label.
  EXPECT_EQ(rows[0].at("label"), "c-0123456789ab");
  // Three wins of 10 and seven losses of 20: 30 - 140 = -110.
  EXPECT_EQ(rows[1].at("net"), -110.0);
  EXPECT_EQ(rows[1].at("id"), "oversized");
  EXPECT_EQ(rows[1].at("count"), 10);
  EXPECT_EQ(rows[1].at("comparable"), false);
  EXPECT_TRUE(rows[1].at("winRateGap").is_null());
  // Equal nets: by label.
  EXPECT_EQ(rows[2].at("label"), "Late entry");
  EXPECT_EQ(rows[3].at("label"), "Moved stop");
  // A trade with two mistakes counts in full under each, so the -40 of row 21 appears in both
  // rows.
  EXPECT_EQ(json::to_string(rows[3]),
            R"({"count":1,"net":-40.0,"wins":0,"losses":1,"winRate":0.0,"average":-40.0,"rowIndices":[21],)"
            R"("id":"moved-stop","label":"Moved stop","comparable":false,"winRateGap":null})");

  // A tenth clean trade (a loss): 6 of 10 against 3 of 10.
  trades.push_back(trade(++row, "2025-03-04", -10, "yes"));
  rows = process_of(trades, labels).at("mistakes").as_array();
  // Both sides need ten trades. The new one makes the clean group ten, and the row of oversized
  // trades already had that many.
  EXPECT_EQ(rows[1].at("comparable"), true);
  // The gap is the rate with the mistake less the clean rate, in points: 30 - 60 = -30.
  EXPECT_EQ(rows[1].at("winRateGap"), -30.0);
  EXPECT_EQ(rows[1].at("rowIndices").as_array().size(), 10u);
  EXPECT_EQ(rows[0].at("comparable"), false);  // one trade on its side
}

TEST(Process, MistakeRowOrderIsTotal) {
  // Sets id to the label, so equal nets are told apart by a single text.
  auto row = [](double net, std::string label) {
    MistakeRow r;
    r.stats.net = net;
    r.label = std::move(label);
    r.id = r.label;
    return r;
  };
  // NaN is neither less nor greater than any number, which would break the ordering a sort relies
  // on. Likewise -0.0 equals 0.0 under ==, so without telling them apart "a" would come before "y"
  // by label.
  std::vector<MistakeRow> rows = {row(-40, "b"), row(std::nan(""), "z"), row(0.0, "a"), row(-300, "c"),
                                  row(-0.0, "y")};
  sort_mistake_rows(rows);
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.label);
  // -0.0 sorts before 0.0; an unknown net counts as 0 and then goes by label.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "y", "a", "z"}));
}

TEST(Process, MindsetAfterLosses) {
  std::vector<Trade> trades = {
      trade(1, "2025-03-03", -10),
      trade(2, "2025-03-03", 10),
      trade(3, "2025-03-03", -10),
      trade(4, "2025-03-03", 10),
      trade(5, "2025-03-03", std::nullopt),  // unresolved: counts, never moves the flag
      trade(6, "2025-03-04", -5),            // a loss carries into the next day
      trade(7, "2025-03-05", 5),
  };
  trades[0].mindset = "calm";
  trades[1].mindset = "tilted";
  trades[3].mindset = "impulsive";
  trades[4].mindset = "hesitant";
  // With mindset left empty, the older word stands in for it, so row 7 counts as calm.
  trades[6].emotional_state = "Calm";  // an older mood word
  auto p = process_of(trades);
  // Each trade is judged by the resolved trade before it. Rows 2, 4 and 7 follow a loss, and two
  // of them are tilted or impulsive, which gives 66.7. Row 1 has nothing before it and falls under
  // otherwise. Row 5 is in counts and answered but in neither of these groups. Over all answers
  // the share is 2 of 5, or 40.
  EXPECT_EQ(json::to_string(p.at("mindset")),
            R"({"counts":{"calm":2,"hesitant":1,"impulsive":1,"tilted":1},"answered":5,"tiltShare":40.0,)"
            R"("afterLoss":{"count":3,"tiltShare":66.7},"otherwise":{"count":1,"tiltShare":0.0},"comparable":false})");
  const auto& stats = p.at("mindsetStats").as_array();
  // These rows cover resolved trades only, so row 5 adds nothing to them although counts above
  // includes it.
  EXPECT_EQ(stats[0].at("rowIndices"), bj::parse("[1,7]"));
  EXPECT_EQ(stats[1].at("count"), 0);  // hesitant only on the unresolved trade
  EXPECT_EQ(stats[3].at("mindset"), "tilted");

  // The issue's four: loss (calm), win (tilted), loss (none), win (impulsive).
  trades.resize(4);
  // Row 3 has no mindset and is left out, so otherwise holds row 1 alone, while rows 2 and 4 both
  // follow a loss and make 100.
  EXPECT_EQ(json::to_string(process_of(trades).at("mindset")),
            R"({"counts":{"calm":1,"impulsive":1,"tilted":1},"answered":3,"tiltShare":66.7,)"
            R"("afterLoss":{"count":2,"tiltShare":100.0},"otherwise":{"count":1,"tiltShare":0.0},"comparable":false})");
}

TEST(Process, StrategyChecklists) {
  std::vector<Strategy> strategies(4);
  strategies[0].name = "Breakout ";
  strategies[0].confluences = {"A", "B"};
  strategies[1].name = "Fade";  // no checklist
  strategies[2].name = " Trend";
  strategies[2].confluences = {"X"};
  strategies[3].name = "Trend\u00a0";  // the later of two equal names
  strategies[3].confluences = {"Y"};
  const StrategyChecklists lists = strategy_checklists(strategies);
  // Names are trimmed, the no-break space included, and a later strategy replaces an earlier one
  // of the same trimmed name. A strategy without confluences gets no entry.
  EXPECT_EQ(lists, (StrategyChecklists{{"Breakout", {"A", "B"}}, {"Trend", {"Y"}}}));

  std::vector<Trade> trades = {trade(1, "2025-03-03", 10), trade(2, "2025-03-03", -10), trade(3, "2025-03-03", 10),
                               trade(4, "2025-03-03", 10), trade(5, "2025-03-03", 10)};
  // Order and extra ticks don't matter: B, A and C hold all of A and B, so row 1 counts as
  // complete.
  trades[0].setup = "Breakout";
  trades[0].confluences = {"B", "A", "C"};
  trades[1].setup = " Breakout";
  trades[1].confluences = {"A"};
  trades[2].setup = "Fade";
  trades[2].confluences = {"A", "B"};
  trades[3].setup = "Trend";
  trades[3].confluences = {"y"};  // case matters
  trades[4].setup = "Breakout";   // nothing ticked
  auto c = process_of(trades, {}, strategies).at("confluences");
  // Row 3 is in neither group, because its strategy has no checklist to measure against.
  EXPECT_EQ(c.at("all").at("rowIndices"), bj::parse("[1]"));
  // Row 5 ticked nothing and still counts as fewer, since its setup has a checklist.
  EXPECT_EQ(c.at("fewer").at("rowIndices"), bj::parse("[2,4,5]"));
  EXPECT_EQ(c.at("comparable"), false);
}

TEST(Process, ResolvedTradesOutsideTheSelection) {
  // Resolved trades that are not the selection's own give their groups just the same.
  std::vector<Strategy> strategies(1);
  strategies[0].name = "Breakout";
  strategies[0].confluences = {"A"};
  std::vector<Trade> trades;
  // The day comes from row % 3, so the input is not in day order: rows 3, 6 and 9 fall on 1 March,
  // 1, 4 and 7 on the 2nd, and 2, 5 and 8 on the 3rd.
  for (std::int64_t row = 1; row <= 9; ++row) {
    Trade t = trade(row, fmt::format("2025-03-0{}", 1 + row % 3), row % 4 == 0 ? -20.0 : 15.0,
                    row % 2 ? "yes" : "no", row % 3 ? std::vector<std::string>{} : std::vector<std::string>{"late"});
    t.mindset = row % 2 ? "calm" : "tilted";
    t.setup = row % 3 == 1 ? "Breakout" : "";
    if (row % 5) t.confluences = {"A"};
    trades.push_back(t);
  }
  const metrics::TradeRefs refs = metrics::trade_refs(trades);
  metrics::TradeRefs by_day = refs;
  // The mindset groups depend on which trade came before, so the list has to be in day order
  // before the resolved trades are taken from it.
  sort_trades_by_day(by_day);
  const auto resolved = resolved_day_trades(by_day);
  // Runs process on the same resolved trades with the given selection and keeps only the members
  // that do not depend on that selection.
  auto members = [&](metrics::TradeSpan selected) {
    std::string text;
    json::Writer out(text);
    out.begin_object();
    process(out, selected, resolved, {}, strategies, metrics::RuleViolationIndex{});
    out.end_object();
    bj::object o = bj::parse(text).as_object();
    // These are counted from the selection and would differ by design. Boost.JSON's erase can
    // reorder the keys that remain, but both texts go through the same erasures and stay
    // comparable.
    for (const char* key : {"daily", "journalled", "trades", "planAnswered", "plan", "disciplineScore",
                            "disciplineParts"})
      o.erase(key);
    o["mindset"].as_object().erase("counts");
    o["mindset"].as_object().erase("answered");
    o["mindset"].as_object().erase("tiltShare");
    return json::to_string(o);
  };
  // The first call has an empty selection, so its groups can come only from the resolved list.
  const std::string apart = members({}), together = members(by_day);
  EXPECT_EQ(apart, together);
  // Two texts without any groups would be equal as well, so this makes sure the three trades with
  // a mistake are really there.
  EXPECT_NE(together.find(R"("rowIndices":[3,6,9])"), std::string::npos) << together;
}

}  // namespace
}  // namespace quillmark::core::dashboard
