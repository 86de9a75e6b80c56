/*
 * Checks the rules that turn trades and journal scores into a ranked list of findings with HTML
 * text. Most tests build trades with small helpers and send them through build_analytics, then
 * build_insights; a few fill AnalyticsRows by hand to reach states such as unpriced rows or chosen
 * scores. The list comes back ordered by strength, so the expected ids check both which rules
 * spoke and how they rank. Several rules look at the same trades, and the data in each test is
 * chosen to keep the others silent. The expected texts are written out here, so a change of
 * wording in a rule needs a change here as well.
 */
#include "core/insights/rules.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/text.h"

namespace quillmark::core::insights {
namespace {

namespace bj = boost::json;
using namespace std::chrono;

// A fixed day after the trade dates used below, so results do not depend on when the tests run.
constexpr year_month_day kToday = 2024y / May / 31;
const std::string kGreen = R"(<span style="color:var(--green);font-weight:700">)";
const std::string kRed = R"(<span style="color:var(--red);font-weight:700">)";

// Wraps a text in the markup expected for good values. The expected strings use this and red
// instead of the code under test, so a wrong colour there is noticed.
std::string green(std::string_view t) { return kGreen + std::string(t) + "</span>"; }
std::string red(std::string_view t) { return kRed + std::string(t) + "</span>"; }

// A trade on `day` with a broker net P&L (none: it does not resolve).
Trade on(std::string day, std::optional<double> pnl) {
  // Quantity and prices stay unset, so the net P&L is the sole source of a result. Without it the
  // trade has no outcome.
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  t.day = std::move(day);
  return t;
}

// The default day puts the trades of a test on one date, which keeps the rules that compare
// trading days silent.
Trade with_setup(std::string setup, double pnl, std::string day = "2024-05-01") {
  Trade t = on(std::move(day), pnl);
  t.setup = std::move(setup);
  return t;
}

Trade with_state(std::string state, double pnl, std::string day = "2024-05-01") {
  Trade t = on(std::move(day), pnl);
  t.emotional_state = std::move(state);
  return t;
}

// Two digits keep text order equal to date order. April has 30 days, so n should stay between 1
// and 30.
std::string day_of(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "2024-04-%02d", n);
  return buf;
}

// The insights the dashboard would list for these trades, from the analytics' own data.
bj::array insights_of(const std::vector<Trade>& trades) {
  // The analytics rows can point at the caller's trades, which stay alive through both calls. The
  // returned array holds its own values.
  auto payload = metrics::build_analytics(trades, {}, {}, kToday);
  return build_insights(payload.rows, payload.calendar);
}

// Keeps the order of the list, so comparing the result also checks the ranking.
std::vector<std::string> ids(const bj::array& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.emplace_back(v.at("id").as_string());
  return out;
}

std::string field(const bj::array& list, std::size_t i, std::string_view key) {
  return std::string(list.at(i).at(key).as_string());
}

TEST(InsightText, NumbersSpansAndEscapes) {
  // Very large and very small numbers must be written out in full, without an exponent.
  const std::pair<double, const char*> numbers[] = {
      {50, "50"}, {2.5, "2.5"}, {-12, "-12"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {0, "0"}};
  for (auto [x, text] : numbers) EXPECT_EQ(number_text(x), text) << x;

  EXPECT_EQ(money_span(1234.5), green("+$1,234.50"));
  // Negative zero counts as zero: it gets a plus sign and the colour of a gain.
  EXPECT_EQ(money_span(-0.0), green("+$0.00"));
  EXPECT_EQ(money_span(-80), red("-$80.00"));
  // 50 is the lowest rate shown in green.
  EXPECT_EQ(percent_span(50), green("50%"));
  EXPECT_EQ(percent_span(49), red("49%"));
  // NaN is not at or above 50, so it takes the red branch.
  EXPECT_EQ(percent_span(std::nan("")), red("NaN%"));
  EXPECT_EQ(escape_html(R"(A&B "x" 'y' <i>)"), "A&amp;B &quot;x&quot; &#39;y&#39; &lt;i&gt;");
  // The ampersand of text that already looks like an entity is escaped too, so the page shows the
  // name exactly as it was typed.
  EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
}

TEST(InsightRules, TiltTrades) {
  // Two trades that lost 80 together give strength 120, which is 80 plus 20 for each trade.
  std::vector<Trade> two = {with_state("Revenge", -50), with_state("Revenge", -30)};
  EXPECT_EQ(json::to_string(insights_of(two)),
            R"([{"id":"tilt","type":"warning","title":"Revenge Is Costing You","body":"You've taken 2 trades while )"
            R"(in a Revenge state, winning only <span style=\"color:var(--red);font-weight:700\">0%</span> of them. )"
            R"(The total damage is <span style=\"color:var(--red);font-weight:700\">-$80.00</span>. These trades are )"
            R"(almost always avoidable — consider stepping away after a loss before re-entering.","strength":120.0}])");
  // One such trade is not enough for the finding.
  EXPECT_EQ(insights_of({with_state("Revenge", -50)}), bj::array());
  // States are matched exactly: a padded or lower-case one is not tilt.
  EXPECT_EQ(insights_of({with_state("Revenge", -50), with_state("revenge", -30), with_state("FOMO ", -5)}),
            bj::array());

  // The two states are counted together: one win in three is 33%, and a net loss of 20 plus 3 * 20
  // gives strength 80. Revenge has a single trade, so the emotion rules have just one row left and
  // stay silent.
  auto both = insights_of({with_state("FOMO", 20), with_state("Revenge", -30), with_state("FOMO", -10)});
  ASSERT_EQ(ids(both), std::vector<std::string>{"tilt"});
  EXPECT_EQ(field(both, 0, "title"), "FOMO & Revenge Is Costing You");
  EXPECT_NE(field(both, 0, "body").find("winning only " + red("33%")), std::string::npos);
  EXPECT_EQ(both[0].at("strength"), 80.0);
}

TEST(InsightRules, UnpricedTradesGiveNothingEvenWithScoredDays) {
  metrics::AnalyticsRows rows;
  Trade t = with_state("Revenge", 0);
  // Two rows in a tilt state, but neither has a P&L or an outcome.
  rows.daily_trades.push_back({"2024-05-01", {{&t, std::nullopt, std::nullopt}, {&t, std::nullopt, std::nullopt}}});
  // Four days at 40 and then four at 90, a rise that would be reported if there were a priced
  // trade.
  for (int d = 1; d <= 8; ++d) rows.journal_scores.emplace_back(day_of(d), d < 5 ? 40.0 : 90.0);
  EXPECT_EQ(build_insights(rows, {}), bj::array());
  // One priced row is enough for the score rules to speak.
  rows.daily_trades[0].rows[0].pnl = 5;
  EXPECT_EQ(ids(build_insights(rows, {})), std::vector<std::string>{"score_improving"});
}

TEST(InsightRules, EmotionalStates) {
  // Calm wins one of two and earns 30, Anxious wins none and loses 50. Bored has one trade and is
  // left out, so it can be neither best nor worst.
  std::vector<Trade> trades = {with_state("Calm", 40), with_state("Calm", -10), with_state("Anxious", -30),
                               with_state("Anxious", -20), with_state("Bored", 5)};
  auto list = insights_of(trades);
  ASSERT_EQ(ids(list), (std::vector<std::string>{"worst_emotion", "best_emotion"}));
  EXPECT_EQ(field(list, 0, "title"), "Trading Anxious Hurts Your Results");
  EXPECT_EQ(field(list, 0, "body"),
            "Your Anxious trades have only a " + red("0%") + " win rate across 2 trades, costing you " +
                red("-$50.00") + " total. Compare that to when you're Calm — " + green("50%") + " win rate and " +
                green("+$30.00") + " earned. The gap is clear.");
  // A loss of 50 gives 100, while the best state below scores just its profit of 30. The warning
  // therefore comes first.
  EXPECT_EQ(list[0].at("strength"), 100.0);
  EXPECT_EQ(field(list, 1, "title"), "Calm Is Your Edge");
  EXPECT_EQ(list[1].at("strength"), 30.0);

  // Rows of one trade or without a decided trade are left out: one row left, no rule.
  EXPECT_EQ(insights_of({with_state("Calm", 40), with_state("Calm", -10), with_state("Anxious", -30),
                         with_state("Tired", 0), with_state("Tired", 0)}),
            bj::array());
  // A worst row at 0 gives no warning; the best one still shows.
  EXPECT_EQ(ids(insights_of({with_state("Calm", 40), with_state("Calm", -10), with_state("Flat", 10),
                             with_state("Flat", -10)})),
            std::vector<std::string>{"best_emotion"});
}

TEST(InsightRules, EntryQuality) {
  auto rated = [](double q, double pnl) {
    Trade t = on("2024-05-01", pnl);
    t.entry_quality = q;
    return t;
  };
  // High: 3 of 4 won (75%); low: 1 of 4 (25%); rated 3 counts towards the number only.
  std::vector<Trade> trades = {rated(5, 30), rated(4, 20), rated(4, 10), rated(5, -10), rated(1, 10),
                               rated(2, -20), rated(2, -20), rated(1, -20), rated(3, 50)};
  // The high group earns 30 + 20 + 10 - 10 = 50 and the low group 10 - 20 - 20 - 20 = -50. The gap
  // in win rate is 75 - 25 = 50 points.
  auto list = insights_of(trades);
  ASSERT_EQ(ids(list), std::vector<std::string>{"entry_quality"});
  EXPECT_EQ(field(list, 0, "body"),
            "Your high quality entries (4-5★) win " + green("75%") + " of the time and have generated " +
                green("+$50.00") + ". Your low quality entries (1-2★) only win " + red("25%") + " and have lost " +
                red("-$50.00") + ". Being more selective adds " + green("50%") + " to your win rate — patience pays.");
  // The gap of 50 times nine rated trades. The trade rated 3 is in neither group but is counted
  // here.
  EXPECT_EQ(list[0].at("strength"), 450.0);

  // Here the gap is 100 points, but four rated trades are too few to judge.
  EXPECT_EQ(insights_of({rated(5, 30), rated(4, 20), rated(1, -10), rated(2, -10)}), bj::array());
  // High 3 of 4 (75%), low 3 of 5 (60%): a gap of exactly 15 is not enough.
  EXPECT_EQ(insights_of({rated(5, 1), rated(5, 1), rated(4, 1), rated(4, -1), rated(1, 1), rated(1, 1), rated(2, 1),
                         rated(2, -1), rated(2, -1)}),
            bj::array());
}

TEST(InsightRules, RiskPlan) {
  // Sets an explicit yes or no. Trades made with on() alone have no answer and belong to neither
  // group.
  auto answered = [](bool followed, double pnl) {
    Trade t = on("2024-05-01", pnl);
    t.risk_followed = followed;
    return t;
  };
  // The plan was followed three times with two wins and +10, and broken twice with one win and 0.
  // The trade without an answer would change the totals by -99 if it were counted.
  auto kept = insights_of({answered(true, 10), answered(true, 10), answered(true, -10), answered(false, -5),
                           answered(false, 5), on("2024-05-01", -99)});
  ASSERT_EQ(ids(kept), std::vector<std::string>{"risk_followed"});
  EXPECT_EQ(field(kept, 0, "type"), "positive");
  EXPECT_EQ(field(kept, 0, "body"),
            "When you follow your risk plan you win " + green("67%") + " of trades, totalling " + green("+$10.00") +
                ". When you break your plan that drops to " + green("50%") + " and " + green("+$0.00") +
                ". Trusting your process is worth " + green("+17%") + " to your win rate.");
  // The gap is taken from the rounded rates: 67 - 50 = 17, times five answered trades is 85.
  // Unrounded rates would give about 83.
  EXPECT_EQ(kept[0].at("strength"), 85.0);

  // The plan was followed three times with one win and broken twice with two, so breaking it did
  // better and the advice turns around.
  auto broken = insights_of({answered(true, -10), answered(true, -10), answered(true, 10), answered(false, 5),
                             answered(false, 5)});
  ASSERT_EQ(ids(broken), std::vector<std::string>{"risk_followed"});
  EXPECT_EQ(field(broken, 0, "title"), "Your Risk Plan May Need Updating");
  // This strength does not grow with the gap: it is 30 here at 67 points and also in
  // OrderByStrength at 100.
  EXPECT_EQ(broken[0].at("strength"), 30.0);

  // Equal rates, or only two followed trades: nothing.
  EXPECT_EQ(insights_of({answered(true, 10), answered(true, -10), answered(true, 10), answered(true, -10),
                         answered(false, 5), answered(false, -5)}),
            bj::array());
  EXPECT_EQ(insights_of({answered(true, 10), answered(true, 10), answered(false, -5), answered(false, -5)}),
            bj::array());
}

TEST(InsightRules, Setups) {
  // Setup names are trimmed before grouping, so the padded Scalp joins the other and they total 80
  // over two trades. The blank and "(untagged)" trades lost far more than the rest and would be
  // the worst setup if they were kept.
  auto list = insights_of({with_setup("Scalp", 50), with_setup("A&B <x>", -20), with_setup(" Scalp\t", 30),
                           with_setup("A&B <x>", -10), with_setup("(untagged)", -500), with_setup(" ", -500)});
  ASSERT_EQ(ids(list), (std::vector<std::string>{"best_setup", "worst_setup"}));
  // The whole object is compared, which also fixes the order of its keys and the form of the
  // strength, 80.0.
  EXPECT_EQ(json::to_string(list[0]),
            R"({"id":"best_setup","type":"positive","title":"Scalp Is Your Strongest Setup","body":"Your Scalp setup )"
            R"(is your most profitable — <span style=\"color:var(--green);font-weight:700\">100%</span> win rate )"
            R"(across 2 trades generating <span style=\"color:var(--green);font-weight:700\">+$80.00</span>. This is )"
            R"(where your edge lives. Consider increasing size on this setup when conditions align.","strength":80.0})");
  // The name is escaped once in the title and once in the body, and the strength is the size of
  // the loss, 30.
  EXPECT_EQ(json::to_string(list[1]),
            R"({"id":"worst_setup","type":"warning","title":"A&amp;B &lt;x&gt; Is Losing You Money","body":"Your )"
            R"(A&amp;B &lt;x&gt; setup has only a <span style=\"color:var(--red);font-weight:700\">0%</span> win rate )"
            R"(and has lost <span style=\"color:var(--red);font-weight:700\">-$30.00</span> across 2 trades. )"
            R"(Consider pausing this setup and reviewing what's going wrong before trading it again.","strength":30.0})");

  // Every kept setup lost: the strongest one still shows, with a negative strength, last.
  auto lost = insights_of({with_setup("B", -5), with_setup("A", -20), with_setup("B", -5), with_setup("A", -10),
                           with_setup("C", 100)});
  // C has one trade and drops out in spite of its profit. That leaves B at -10 as the best and A
  // at -30 as the worst, with strengths of -10 and 30.
  ASSERT_EQ(ids(lost), (std::vector<std::string>{"worst_setup", "best_setup"}));
  EXPECT_EQ(field(lost, 1, "title"), "B Is Your Strongest Setup");
  EXPECT_EQ(lost[1].at("strength"), -10.0);
}

TEST(InsightRules, RecentChange) {
  // One earlier day at 100, against which the following seven are measured.
  std::vector<Trade> trades = {on(day_of(1), 100)};
  for (int d = 2; d <= 7; ++d) trades.push_back(on(day_of(d), 130));
  // Seven trading days fill the recent window and leave no earlier day to compare with.
  EXPECT_EQ(insights_of(trades), bj::array());
  // With an eighth day the window covers days 2 to 8 at 130, and day 1 becomes the earlier
  // average: 130 against 100 is +30%.
  trades.push_back(on(day_of(8), 130));
  auto list = insights_of(trades);
  ASSERT_EQ(ids(list), std::vector<std::string>{"improving"});
  EXPECT_EQ(field(list, 0, "title"), "You're Trading Better Recently");
  EXPECT_EQ(field(list, 0, "body"), "Your last 7 trading days averaged " + green("+$130.00") + "/day — " +
                                        green("+30%") + " better than your earlier average of " + green("+$100.00") +
                                        "/day. Whatever you're doing differently right now, keep doing it.");
  EXPECT_EQ(list[0].at("strength"), 650.0);

  // Days are taken in date order, whatever the order of the trades.
  std::vector<Trade> slipping = {on(day_of(9), 50)};
  for (int d = 1; d <= 2; ++d) slipping.push_back(on(day_of(d), 100));
  for (int d = 3; d <= 8; ++d) slipping.push_back(on(day_of(d), 50));
  auto down = insights_of(slipping);
  ASSERT_EQ(ids(down), std::vector<std::string>{"declining"});
  EXPECT_EQ(field(down, 0, "body"), "Your last 7 trading days averaged " + green("+$50.00") + "/day vs " +
                                        green("+$100.00") + "/day before — a " + red("50% drop") +
                                        ". Something may have shifted in your approach, market conditions, or "
                                        "mindset. Review your recent journal entries.");
  EXPECT_EQ(down[0].at("strength"), 150.0);

  // An earlier average at or below 0 is not judged either way.
  for (double first : {0.0, -100.0}) {
    // A percentage of zero has no meaning, and one of a negative average would have the wrong
    // sign, so a jump to 130 is passed over in both cases.
    trades[0] = on(day_of(1), first);
    EXPECT_EQ(insights_of(trades), bj::array()) << first;
  }
}

TEST(InsightRules, ProblemMarket) {
  // Leaves the setup and the emotional state unset, so the rules on those have no groups to
  // compare.
  auto at = [](std::string symbol, double pnl) {
    Trade t = on("2024-05-01", pnl);
    t.symbol = std::move(symbol);
    return t;
  };
  // The first symbol loses 50 + 20 - 10 = 60 and wins one trade in three. CL earned 200 but has
  // only two trades, which is too few, so the empty symbol with +9 over three trades is the best
  // one and is shown as --.
  auto list = insights_of({at("<NQ>", -50), at("<NQ>", 10), at("<NQ>", -20), at("", 5), at("", 5), at("", -1),
                           at("CL", 100), at("CL", 100)});
  ASSERT_EQ(ids(list), std::vector<std::string>{"worst_symbol"});
  EXPECT_EQ(field(list, 0, "title"), "&lt;NQ&gt; Is Your Problem Market");
  EXPECT_EQ(field(list, 0, "body"), "You've lost " + red("-$60.00") + " trading &lt;NQ&gt; with only a " +
                                        green("33%") + " win rate across 3 trades. Meanwhile -- is your best market "
                                        "at " + green("+$9.00") + ". Consider avoiding or sizing down on &lt;NQ&gt;.");
  // The strength is the amount lost.
  EXPECT_EQ(list[0].at("strength"), 60.0);
}

TEST(InsightRules, RevengeAfterLosingDays) {
  // Losing days on the 1st and 5th, each followed (across a gap of dates) by emotional trades.
  std::vector<Trade> trades = {on(day_of(1), -100), with_state("FOMO", 10, day_of(3)), on(day_of(5), -100),
                               with_state("Revenge", 30, day_of(9))};
  auto list = insights_of(trades);
  // The two emotional trades also make the tilt finding, of the same strength: rule order.
  ASSERT_EQ(ids(list), (std::vector<std::string>{"tilt", "revenge_pattern"}));
  // The tilt trades gain 40 together, and 40 plus 2 * 20 is 80. The other finding also has 80, so
  // this order holds only as long as the sort keeps equal strengths in rule order.
  EXPECT_EQ(list[0].at("strength"), 80.0);
  EXPECT_NE(field(list, 1, "body").find("On 2 separate occasions"), std::string::npos);
  EXPECT_EQ(list[1].at("strength"), 80.0);
  // An unpriced emotional trade counts; a winning day before does not.
  trades[3] = with_state("Revenge", 0, day_of(9));
  // Without a price the tilt rule has a single trade left and drops out, so the pattern is the
  // only finding expected.
  trades[3].net_pnl.reset();
  // A priced trade on the same day, so the 9th has a result of its own although the Revenge trade
  // has none.
  trades.push_back(on(day_of(9), 1));
  EXPECT_EQ(ids(insights_of(trades)), std::vector<std::string>{"revenge_pattern"});
  // With the 5th a winning day, one occasion is left, and one does not make a pattern.
  trades[2] = on(day_of(5), 100);
  EXPECT_EQ(insights_of(trades), bj::array());
}

TEST(InsightRules, PsychologyScore) {
  // Lives outside the lambda because the rows keep a pointer to it. Its one win makes the day
  // priced, without which no rule speaks.
  Trade t = on("2024-05-01", 1);
  auto with_scores = [&](std::vector<double> scores) {
    metrics::AnalyticsRows rows;
    rows.daily_trades.push_back({"2024-05-01", {{&t, 1.0, Outcome::Win}}});
    // Listed newest first: the rule orders the days itself. Unscored days are left out.
    for (std::size_t i = scores.size(); i-- > 0;) {
      rows.journal_scores.emplace_back(day_of(static_cast<int>(i) + 1), scores[i]);
      // These zero scores are dated after the scored days. If they were counted they would fall in
      // the newer half and pull its average down.
      rows.journal_scores.emplace_back(day_of(static_cast<int>(i) + 11), 0.0);
    }
    return build_insights(rows, {});
  };
  // Five scored days are too few, although the later ones are clearly higher.
  EXPECT_EQ(with_scores({50, 50, 60, 70, 70}), bj::array());
  // Seven days: 3 older (50) against 4 newer (62.5), not 4 against 3.
  auto up = with_scores({50, 50, 50, 60, 60, 60, 70});
  ASSERT_EQ(ids(up), std::vector<std::string>{"score_improving"});
  EXPECT_EQ(field(up, 0, "body"), "Your overall psychology score has risen " + green("+13 points") +
                                      " since you started tracking — from 50% to 63%. Journaling is working. Traders "
                                      "who track their psychology consistently outperform those who don't.");
  // 62.5 is shown as 63, so the rise is 13 points and the strength is ten times that.
  EXPECT_EQ(up[0].at("strength"), 130.0);
  // 70 against about 60.3 is shown as 70% to 60%. The strength again follows the rounded points,
  // 10 * 10.
  auto down = with_scores({70, 70, 70, 60, 60, 61});
  ASSERT_EQ(ids(down), std::vector<std::string>{"score_declining"});
  EXPECT_EQ(field(down, 0, "body"), "Your overall score has dropped " + red("-10 points") +
                                        " recently — from 70% to 60%. This often signals increased stress, "
                                        "overtrading, or external pressure. Review your recent journal entries to "
                                        "spot what changed.");
  EXPECT_EQ(down[0].at("strength"), 100.0);
  // A change of 8 points is too small to report, and the next check asks the same for a fall.
  EXPECT_EQ(with_scores({50, 50, 50, 58, 58, 58}), bj::array());
  EXPECT_EQ(with_scores({58, 58, 58, 50, 50, 50}), bj::array());
}

TEST(InsightRules, OrderByStrength) {
  // best_setup 80, then the risk warning and worst_setup at 30 each, in rule order.
  auto answered = [](std::string setup, double pnl, bool followed) {
    Trade t = with_setup(std::move(setup), pnl);
    t.risk_followed = followed;
    return t;
  };
  // The last trade has no setup and so stays out of the setup rules, but it is the third one that
  // followed the plan, which the risk rule needs. That rule compares no wins in three with two in
  // two.
  auto list = insights_of({answered("Scalp", 50, false), answered("Scalp", 30, false), answered("A", -20, true),
                           answered("A", -10, true), answered("", -5, true)});
  EXPECT_EQ(ids(list), (std::vector<std::string>{"best_setup", "risk_followed", "worst_setup"}));

  // A strength that overflows is written null and ranks as 0: above a negative one, below 2.
  const double huge = std::numeric_limits<double>::max();
  // Two of the largest doubles add up to infinity, which JSON cannot express. Y loses 2 and so has
  // strength 2.
  auto overflow = insights_of({with_setup("X", huge), with_setup("X", huge), with_setup("Y", -1),
                               with_setup("Y", -1)});
  ASSERT_EQ(ids(overflow), (std::vector<std::string>{"worst_setup", "best_setup"}));
  EXPECT_TRUE(overflow[1].at("strength").is_null());
}

// Names from the data are HTML the page would run: every setup, symbol and emotion name in
// a title or body is written with entities, and nothing but the coloured spans is markup.
TEST(InsightRules, HostileNamesAreEscaped) {
  // One name is a tag that would run script, the other holds the remaining characters that need
  // escaping: an ampersand and both kinds of quote.
  const std::string tag = "<img src=x onerror=alert(1)>", quoted = R"(A&B "x" 'y')";
  std::vector<Trade> trades;
  // Three rounds give each name three trades, enough for the symbol rule as well as for setups and
  // emotions.
  for (int i = 0; i < 3; ++i) {
    // The names are crossed: the tag is a losing setup and a winning symbol, the quoted name the
    // reverse. Both therefore appear in good and bad findings.
    for (auto [setup, symbol, pnl] : {std::tuple{tag, quoted, -10.0}, std::tuple{quoted, tag, 20.0}}) {
      Trade t = with_setup(setup, pnl);
      t.symbol = symbol;
      // The state repeats the setup name, which brings the emotion rules in without a third set of
      // names.
      t.emotional_state = setup;
      trades.push_back(t);
    }
  }
  auto list = insights_of(trades);
  ASSERT_EQ(ids(list), (std::vector<std::string>{"worst_emotion", "best_emotion", "best_setup", "worst_setup",
                                                 "worst_symbol"}));
  const std::string escaped_tag = "&lt;img src=x onerror=alert(1)&gt;";
  const std::string escaped_quoted = "A&amp;B &quot;x&quot; &#39;y&#39;";
  // Collects the texts so that the checks at the end need not know which finding holds which
  // phrase.
  std::string all;
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (const char* key : {"title", "body"}) {
      std::string shown = field(list, i, key);
      all += shown;
      EXPECT_EQ(shown.find(tag), std::string::npos) << shown;
      EXPECT_EQ(shown.find(quoted), std::string::npos) << shown;
      EXPECT_EQ(shown.find(R"("x")"), std::string::npos) << shown;
      // Only the spans' own tags are left once the names are entities.
      for (const auto& span : {kGreen, kRed, std::string("</span>")}) shown = text::replace_all(shown, span, "");
      // Apostrophes are not searched for, because the sentences contain their own, as in "You've".
      // The escaped form of the name is checked below instead.
      EXPECT_EQ(shown.find_first_of("<>\""), std::string::npos) << shown;
    }
  }
  // The checks above would also pass if a name were left out altogether. These ones require the
  // escaped form to be present in the sentences of the setup, symbol and emotion rules.
  EXPECT_NE(all.find(escaped_tag + " Is Losing You Money"), std::string::npos);
  EXPECT_NE(all.find(escaped_quoted + " Is Your Strongest Setup"), std::string::npos);
  EXPECT_NE(all.find(escaped_quoted + " Is Your Problem Market"), std::string::npos);
  EXPECT_NE(all.find("Meanwhile " + escaped_tag + " is your best market"), std::string::npos);
  EXPECT_NE(all.find("Trading " + escaped_tag + " Hurts Your Results"), std::string::npos);
  EXPECT_NE(all.find(escaped_quoted + " Is Your Edge"), std::string::npos);
}

}  // namespace
}  // namespace quillmark::core::insights
