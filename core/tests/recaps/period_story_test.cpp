// The story of a week: days, best and worst day, discipline, top mistake, answers with
// their repeated lines and kept focus, and the focus suggestions.
#include "core/recaps/period_story.h"

#include <random>

#include <gtest/gtest.h>

#include "core/text.h"
#include "story_fixtures.h"

namespace quillmark::core::recaps {
namespace {

namespace bj = boost::json;
using testing::daily;
using testing::journalled;
using testing::json_is;
using testing::refs;
using testing::trade;
using testing::ymd;

// The week of Monday 4 March 2024.
bj::object week(const std::vector<Trade>& trades, const std::vector<goals::Recap>& recaps = {},
                const MistakeLabels& labels = {}, bool weekends = false) {
  // Only the week itself is passed, from Monday to Sunday; the story works out the week before it
  // for its previous values. The trades and recaps may reach outside both.
  return week_story(trades, recaps, ymd(2024, 3, 4), ymd(2024, 3, 10), labels, weekends);
}

// The improve and focus texts go in as given, so tests can pass padding, blank lines and line
// breaks and see how the story cleans them.
goals::Recap answered(std::string key, std::string improve, std::string focus = "") {
  goals::Recap r = daily(std::move(key));
  r.improve = std::move(improve);
  r.focus = std::move(focus);
  return r;
}

// The only trade falls in the week before, so it adds nothing to this week. As it is not
// journalled, the previous discipline and clean rate stay null as well. Empty lists stay lists,
// while missing single values are null.
TEST(PeriodStory, AWeekWithoutTrades) {
  EXPECT_TRUE(json_is(week({trade(1, "2024-02-26 10:00:00", -5)}),
                      R"({"period":"weekly","days":[],"pnl":0.0,"outcome":"breakeven","trades":0,"tradeList":[],)"
                      R"("bestTrade":null,"bestDay":null,"worstDay":null,"discipline":{"current":null,"previous":null},)"
                      R"("topMistake":null,"clean":{"clean":0,"journalled":0,"rate":null},)"
                      R"("previousClean":{"clean":0,"journalled":0,"rate":null},"quickReentries":0,"impulsive":0,)"
                      R"("suggestions":[],"recapped":0,"answers":[],"repeated":{"wentWell":[],"improve":[]}})"));
}

TEST(PeriodStory, DaysWithTheirResultsAndTheBestAndWorstOfThem) {
  std::vector<goals::Recap> recaps = {daily("2024-03-05"), daily("2024-03-06")};
  recaps[0].notes = "closed by its notes";  // the 6th's recap says nothing: not closed
  // The five trades of the week sum to 50 + 50 - 30 - 30 + 0 = 40. The trade of 28 February feeds
  // only the previous values, and that of 11 March, the following Monday, feeds neither.
  std::vector<Trade> trades = {
      journalled(1, "2024-03-04 10:00:00", 50, "yes"),    journalled(2, "2024-03-05 10:00:00", 50, "partly"),
      trade(3, "2024-03-06 10:00:00", -30),               trade(4, "2024-03-07 10:00:00", -30),
      trade(5, "2024-03-08 10:00:00", 0),                 journalled(6, "2024-02-28 10:00:00", 5, "no"),
      journalled(7, "2024-03-11 10:00:00", 5, "yes"),
  };
  bj::object story = week(trades, recaps);
  // Partly without a mindset scores 45 + 15 = 60, level 2. Discipline is a separate measure that
  // looks at the plan answer alone, where partly is worth half.
  EXPECT_TRUE(json_is(story.at("days").as_array()[1],
                      R"({"date":"2024-03-05","pnl":50.0,"outcome":"win","trades":1,"level":2,"recap":true,)"
                      R"("discipline":50})"));
  EXPECT_TRUE(json_is(story.at("days").as_array()[2],
                      R"({"date":"2024-03-06","pnl":-30.0,"outcome":"loss","trades":1,"level":null,"recap":false,)"
                      R"("discipline":null})"));
  EXPECT_EQ(story.at("bestDay").at("date"), "2024-03-05");   // the later of two equal wins
  EXPECT_EQ(story.at("worstDay").at("date"), "2024-03-06");  // the earlier of two equal losses
  // The mean is over answered trades only: (100 + 50) / 2 = 75, with the three unanswered trades
  // left out rather than counted as 0. The previous 0 is a real answer of no, unlike the null of a
  // week without answers.
  EXPECT_TRUE(json_is(story.at("discipline"), R"({"current":75,"previous":0})"));
  EXPECT_TRUE(json_is(story.at("clean"), R"({"clean":1,"journalled":2,"rate":50})"));
  EXPECT_TRUE(json_is(story.at("previousClean"), R"({"clean":0,"journalled":1,"rate":0})"));
  EXPECT_EQ(story.at("trades"), 5);
  EXPECT_EQ(story.at("pnl"), 40.0);
  // Only the recap of the 5th counts; a recap that exists but says nothing does not raise the
  // number.
  EXPECT_EQ(story.at("recapped"), 1);

  // Breakeven days are neither best nor worst.
  bj::object flat = week({trade(1, "2024-03-04 10:00:00", 0)});
  EXPECT_TRUE(flat.at("bestDay").is_null());
  EXPECT_TRUE(flat.at("worstDay").is_null());
}

TEST(PeriodStory, TopMistakeCountsEachTagOncePerTradeAndBreaksTiesByTheCostlierSum) {
  std::vector<Trade> trades;
  // Both tags end up on three trades. If repeats within a trade counted, b-tag would show 6
  // instead of 3. The tie is then settled by cost: -120 against about -80.
  for (int i = 0; i < 3; ++i) {
    trades.push_back(trade(i, "2024-03-05 10:00:00", -80.0 / 3));
    trades.back().mistakes = {"a-tag"};
    trades.push_back(trade(10 + i, "2024-03-06 10:00:00", -40));
    trades.back().mistakes = {"b-tag", "b-tag"};
  }
  EXPECT_TRUE(json_is(week(trades).at("topMistake"), R"({"tag":"b-tag","label":"b-tag","count":3,"pnl":-120.0})"));
}

TEST(PeriodStory, Suggestions) {
  // The lambda returns the suggestions by value, which copies them out of the temporary story
  // before it is destroyed; a returned reference would dangle.
  auto suggestions = [](const std::vector<Trade>& trades, const std::vector<goals::Recap>& recaps = {},
                        const MistakeLabels& labels = {}) { return week(trades, recaps, labels).at("suggestions"); };

  // 10 trades on 4 days, the busiest with 5: the cap is 3.
  std::vector<Trade> busy;
  const int per_day[] = {5, 2, 2, 1};
  // Trades of a day are a minute apart and each wins, so no quick re-entry is suggested here. The
  // losses set further down turn those same gaps into re-entries.
  for (int d = 0; d < 4; ++d)
    for (int i = 0; i < per_day[d]; ++i)
      busy.push_back(trade(d * 10 + i, "2024-03-0" + std::to_string(4 + d) + " 10:0" + std::to_string(i) + ":00", 5));
  EXPECT_TRUE(json_is(suggestions(busy),
                      R"([{"key":"trade-cap","label":"Stop after 3 trades a day","why":"Your busiest day had 5 trades"}])"));
  // One trade on each of three days leaves no day busier than the others, so there is nothing to
  // cap.
  EXPECT_TRUE(json_is(suggestions({trade(1, "2024-03-04 10:00:00", 5), trade(2, "2024-03-05 10:00:00", 5),
                                   trade(3, "2024-03-06 10:00:00", 5)}),
                      "[]"));

  // The losses lie on separate days, so no re-entry suggestion can mix with the one for the
  // mistake.
  std::vector<Trade> tagged = {trade(1, "2024-03-04 10:00:00", -5), trade(2, "2024-03-05 10:00:00", -5),
                               trade(3, "2024-03-06 10:00:00", -5)};
  tagged[0].mistakes = tagged[1].mistakes = {"moved-stop"};
  // This tag has a wording of its own for the label, while the reason uses the text from the label
  // map. A tag without its own wording, such as late-exit below, gets "Avoid" with its label in
  // quotes.
  EXPECT_TRUE(json_is(suggestions(tagged, {}, {{"moved-stop", "Moved stop"}}),
                      R"([{"key":"mistake-moved-stop","label":"No moved stops","why":"Moved stop on 2 trades this week"}])"));
  tagged[0].mistakes = tagged[1].mistakes = tagged[2].mistakes = {"late-exit"};
  EXPECT_TRUE(json_is(suggestions(tagged, {}, {{"late-exit", "Late exit"}}),
                      R"([{"key":"mistake-late-exit","label":"Avoid \u201cLate exit\u201d",)"
                      R"("why":"Late exit on 3 trades this week"}])"));
  tagged[1].mistakes = tagged[2].mistakes = {};
  EXPECT_TRUE(json_is(suggestions(tagged), "[]"));  // a mistake on one trade suggests nothing

  // All five rules hold: the first three stay.
  std::vector<Trade> all = busy;
  // These are Monday's first three trades. Sharing a tag and an impulsive mindset, they trigger
  // further rules on top of the trade cap that the busy week already meets.
  for (int i = 0; i < 3; ++i) {
    all[i].mistakes = {"oversized"};
    all[i].mindset = "impulsive";
  }
  all[0].net_pnl = all[1].net_pnl = -5;  // each followed a minute later by the next trade
  // The two spellings differ only in case and stand on two days, which makes them one repeated
  // line.
  std::vector<goals::Recap> recaps = {answered("2024-03-04", "Patience"), answered("2024-03-05", "patience")};
  bj::value five = suggestions(all, recaps);
  // The rules have a fixed order, and the list is cut after three: the repeated line, then the
  // mistake, then the quick re-entry. The trade cap still holds for these trades but is among
  // those dropped.
  ASSERT_EQ(five.as_array().size(), 3u);
  EXPECT_TRUE(json_is(five, R"([{"key":"repeated-improve","label":"Patience","why":"Under improve on 2 days this week"},)"
                            R"({"key":"mistake-oversized","label":"Stick to my planned size",)"
                            R"("why":"oversized on 3 trades this week"},)"
                            R"({"key":"quick-reentry","label":"No re-entry within 5 min of a loss",)"
                            R"("why":"2 quick re-entries after a loss this week"}])"));
  // The cut touches only the suggestions; the story's own counts still report all three impulsive
  // trades and both re-entries.
  bj::object story = week(all, recaps);
  EXPECT_EQ(story.at("impulsive"), 3);
  EXPECT_EQ(story.at("quickReentries"), 2);
}

TEST(PeriodStory, AnswersAndTheLinesThatComeBack) {
  // This line comes back most often yet is too long to serve as a focus, which forces the
  // suggestion to look further down the repeated lines.
  const std::string long_line(61, 'x');
  // The recaps are out of date order, and the one of 11 March lies outside the week: if it
  // counted, the patience line would come to 3 days instead of 2.
  std::vector<goals::Recap> recaps = {
      answered("2024-03-05", "patience\n" + long_line, "  Size down  "),
      answered("2024-03-04", " Patience \r\n\n" + long_line + "\nPATIENCE"),
      answered("2024-03-06", long_line + "\nLet it run"),
      answered("2024-03-07", "Let it run"),
      daily("2024-03-08"),  // notes alone are no answer
      answered("2024-03-11", "Patience"),
  };
  recaps[4].notes = "only notes";
  recaps[3].rating = 2;
  bj::object story = week({}, recaps);
  // The answer of the 4th comes first by date. Lines are trimmed, including the carriage return,
  // and blank ones dropped, but both spellings of patience are kept: only the repeated list merges
  // them.
  EXPECT_TRUE(json_is(story.at("answers").as_array()[0],
                      R"({"date":"2024-03-04","rating":null,"wentWell":[],"improve":["Patience",")" + long_line +
                          R"(","PATIENCE"],"focus":null,"focusKept":null})"));
  // Four of the six recaps give answers in this week: the 8th has notes alone, and the 11th is in
  // the next week.
  EXPECT_EQ(story.at("answers").as_array().size(), 4u);
  EXPECT_EQ(story.at("answers").as_array()[1].at("focus"), "Size down");
  EXPECT_EQ(story.at("answers").as_array()[3].at("rating"), 2);
  // Lines are counted by day, ignoring case. The 4th has patience twice but counts once, and the
  // 5th adds one, so the count is 2; the long line stands on three days.
  EXPECT_TRUE(json_is(story.at("repeated"), R"({"wentWell":[],"improve":[{"text":")" + long_line +
                                                R"(","count":3},{"text":"Let it run","count":2},)"
                                                R"({"text":"PATIENCE","count":2}]})"));
  // The 61-character line is passed over for the next one that fits a focus.
  EXPECT_TRUE(json_is(story.at("suggestions"),
                      R"([{"key":"repeated-improve","label":"Let it run","why":"Under improve on 2 days this week"}])"));
}

TEST(PeriodStory, AFocusIsKeptByTheNextDailyRecapThatFollowsItUp) {
  // The follow-up is a recap of the next week, outside the story's span. The recaps passed in must
  // therefore reach past the week's end, or a Friday focus could not be seen as kept.
  std::vector<goals::Recap> recaps = {answered("2024-03-08", "", "Wait for the open"), daily("2024-03-11")};
  recaps[1].focus_check = "partly";
  EXPECT_EQ(week({}, recaps).at("answers").as_array()[0].at("focusKept"), "partly");  // Friday to Monday
  // With weekends kept, Monday follows up on Sunday only.
  EXPECT_TRUE(week({}, recaps, {}, true).at("answers").as_array()[0].at("focusKept").is_null());
  // Without a later recap there is nobody to say whether the focus was kept, so the value is null
  // and not "no".
  recaps.pop_back();
  EXPECT_TRUE(week({}, recaps).at("answers").as_array()[0].at("focusKept").is_null());
}

// previous_focus asked of every later daily recap, as the rule is written.
std::optional<std::string> kept_by_scan(const std::vector<goals::Recap>& recaps, const goals::Recap& answer,
                                        bool weekends) {
  // This is the slow reference for the test below: for each later daily recap it asks which focus
  // that recap follows up, and it keeps the earliest one that points back to this answer.
  const goals::Recap* best = nullptr;
  for (const goals::Recap& r : recaps) {
    // Keys are compared as text, so malformed ones take part in the order too instead of being
    // rejected here.
    if (r.period != "daily" || r.period_key <= answer.period_key) continue;
    auto focus = goals::previous_focus(recaps, r.period_key, weekends);
    // A later recap may follow up a nearer focus, or none; only one whose focus came from this
    // answer can tell whether it was kept.
    if (!focus || focus->from != answer.period_key) continue;
    // The strict comparison leaves the first in list order in place when two recaps share the
    // earliest key.
    if (!best || r.period_key < best->period_key) best = &r;
  }
  // If the recap that follows up left the check open, the result is empty as well; no later recap
  // is asked in its place.
  return best ? best->focus_check : std::nullopt;
}

TEST(PeriodStory, KeptFocusEqualsAskingEveryLaterRecap) {
  // Well-formed days are mixed with near misses, so that keys which sort among the days without
  // being days are covered too. Drawing from so few keys also makes duplicates common.
  const char* keys[] = {"2024-03-01", "2024-03-02", "2024-03-03", "2024-03-04", "2024-03-05", "2024-03-06",
                        "2024-03-07", "2024-03-08", "2024-03-09", "2024-03-10", "2024-03-11", "2024-03-12",
                        "2024-3-5",   "2024-03-05x", "2024-03-1",  "2024-03-07 ", "x"};
  const char* checks[] = {"yes", "partly", "no"};
  // The fixed seed gives the same random sequence on each run, so a failing round can be run
  // again.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<goals::Recap> recaps;
    // Each round has 2 to 15 recaps.
    const int n = 2 + static_cast<int>(random() % 14);
    for (int i = 0; i < n; ++i) {
      goals::Recap r = answered(keys[random() % std::size(keys)], "", random() % 3 ? "Focus" : " ");
      // This answer makes every daily recap count, even one whose focus is blank, so the blank
      // focus is tested as an answer with nothing to keep.
      r.went_well = "answer";
      if (random() % 2) r.focus_check = checks[random() % 3];
      // A weekly recap with a daily key must be ignored both as an answer and as a follow-up.
      if (random() % 8 == 0) r.period = "weekly";
      recaps.push_back(std::move(r));
    }
    const bool weekends = random() % 2;
    bj::object story = period_story("weekly", std::span<const Trade>(), recaps, ymd(2024, 3, 1), ymd(2024, 3, 12),
                                    ymd(2024, 2, 23), ymd(2024, 2, 29), {}, weekends);
    std::vector<const goals::Recap*> answers;
    // The bounds compare text, as in the scan: "2024-03-05x" and "2024-03-1" sort inside the span
    // and are expected as answers, while "2024-3-5" and "x" sort after its end.
    for (const goals::Recap& r : recaps)
      if (r.period == "daily" && r.period_key >= "2024-03-01" && r.period_key <= "2024-03-12") answers.push_back(&r);
    // The sort must be stable: answers with the same key keep their list order, and the loop below
    // matches them with the story's answers by position.
    std::stable_sort(answers.begin(), answers.end(),
                     [](const goals::Recap* a, const goals::Recap* b) { return a->period_key < b->period_key; });
    const bj::array& got = story.at("answers").as_array();
    // A difference in size has to stop the test here, as the loop reads the story's array by the
    // index of the expected answers.
    ASSERT_EQ(got.size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      std::optional<std::string> want;
      // An answer with a blank focus has nothing to keep, so null is expected without asking the
      // scan.
      if (!text::trim(answers[i]->focus).empty()) want = kept_by_scan(recaps, *answers[i], weekends);
      const bj::value& kept = got[i].at("focusKept");
      EXPECT_EQ(kept.is_null() ? std::nullopt : std::optional<std::string>(kept.as_string().c_str()), want)
          << "round " << round << " answer " << answers[i]->period_key;
    }
  }
}

TEST(PlanAdherenceAndLevel, MeanOfTheAnswersAndOfTheLevels) {
  // Partly counts 50 and the older flag set to false counts 0, so the mean of the two is 25;
  // counting the third trade as 0 would give 16.7.
  std::vector<Trade> trades = {journalled(1, "2024-03-05", 1, "partly"), trade(2, "2024-03-05", 1),
                               trade(3, "2024-03-05", 1)};
  trades[1].risk_followed = false;  // the older flag counts; trade 3 has neither and is left out
  EXPECT_EQ(plan_adherence(refs(trades)), 25.0);
  // Two of three followed the plan: 200 / 3 is rounded to one decimal. The date "x" is no day,
  // which shows that the mean does not look at dates.
  EXPECT_EQ(plan_adherence(refs({journalled(1, "x", 1, "yes"), journalled(2, "x", 1, "yes"),
                                 journalled(3, "x", 1, "no")})),
            66.7);
  EXPECT_EQ(plan_adherence(refs({trade(1, "x", 1)})), std::nullopt);

  // Levels 3 (partly, calm) and 4 (yes, no mindset) average 3.5, rounded to 4; a trade not
  // journalled and one journalled without a plan answer have no level.
  std::vector<Trade> levels = {journalled(1, "x", 1, "partly", "calm"), trade(2, "x", 1),
                               journalled(3, "x", 1, "yes"), journalled(4, "x", 1, "Yes", "calm")};
  // Partly with calm scores 45 + 30 = 75, level 3, and yes without a mindset 85, level 4. The
  // capital "Yes" is no plan answer, so the last trade adds no level instead of pulling the mean
  // down.
  EXPECT_EQ(period_level(refs(levels)), 4);
  // Without a single level there is no mean, and the result is empty rather than 0, which would be
  // below the lowest level.
  EXPECT_EQ(period_level(refs({trade(1, "x", 1)})), std::nullopt);
}

}  // namespace
}  // namespace quillmark::core::recaps
