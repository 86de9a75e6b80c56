// The XP ledger: which records earn XP, under which keys (stored for good), levels and the
// activity strip.
#include "core/showcase/xp.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <numeric>

#include "core/dashboard/recent_trades.h"
#include "core/json.h"

namespace quillmark::core::showcase {
namespace {

using goals::GoalCheck;
using goals::PersonalGoal;
using goals::Recap;

// A trade journalled for XP: plan answered, mindset calm.
Trade complete_trade(std::int64_t row, std::string day) {
  // The account is padded with spaces on purpose: keys must contain the trimmed "A". The trade id
  // follows from the row, so trades made with different rows get different keys unless a test
  // overrides the id.
  Trade t;
  t.row_index = row;
  t.account = " A ";
  t.trade_id = "id-" + std::to_string(row);
  t.symbol = "ES";
  t.side = "Long";
  t.plan_followed = "yes";
  t.mindset = "calm";
  t.day = std::move(day);
  return t;
}

// Keeps the order of the events, so a test can check the order within one kind.
std::vector<XpEvent> of_kind(const std::vector<XpEvent>& events, std::string_view kind) {
  std::vector<XpEvent> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const XpEvent& e) { return e.kind == kind; });
  return out;
}

std::vector<std::string> keys_of(const std::vector<XpEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.key);
  return out;
}

std::int64_t xp_of(const std::vector<XpEvent>& events) {
  std::int64_t sum = 0;
  for (const auto& e : events) sum += e.xp;
  return sum;
}

// Passes no recaps and no unlocks, so the result holds just trade events and the events of fully
// journalled days.
std::vector<XpEvent> trade_events(std::vector<Trade> trades, bool mindset_required = true) {
  return build_xp_events(trades, {}, {}, mindset_required);
}

// The event of a single trade.
XpEvent trade_event(const Trade& t) {
  auto events = trade_events({t});
  // A non-void function cannot use ASSERT, so the failure is recorded and an empty event returned;
  // indexing the empty vector would be undefined. Taking the first event works because trade
  // events come before day events.
  if (events.empty()) {
    ADD_FAILURE() << "no event for trade " << t.row_index;
    return {};
  }
  return events[0];
}

TEST(XpTradeKeys, ByTradeIdElseTicketElseTheFill) {
  // The day is left empty, so the event's date has to come from the trade's other time fields.
  Trade t = complete_trade(7, "");
  t.date = "2024-03-05 09:00";
  t.trade_id = " T1 ";
  t.ticket = "77";
  EXPECT_EQ(trade_event(t).key, "trade:id:A:T1");
  t.trade_id = "";
  EXPECT_EQ(trade_event(t).key, "trade:ticket:A:77");

  // A ticket of blanks counts as none, which leads on to the key built from the fill itself.
  t.ticket = " ";
  t.entry_time = "2024-03-05T09:30:00";
  t.date = "ignored when there is an entry time";
  t.symbol = " es ";
  t.side = " Buy ";
  t.entry = 4500.0;
  t.qty = 2;
  auto events = trade_events({t});
  ASSERT_EQ(events.size(), 2u);  // the trade and its day
  // In the key the "T" of the time becomes a space, the symbol is trimmed and upper-cased, and the
  // side is trimmed and lower-cased as entered. The label instead keeps the symbol's own case and
  // shows "Buy" as "Long". The event's date is taken from the entry time, since the day is empty
  // and the date field holds no date.
  EXPECT_EQ(events[0], (XpEvent{"trade:A:2024-03-05 09:30:00:ES:buy:4500:2", "trade", 5, "2024-03-05",
                                "es Long journalled", "7"}));
  EXPECT_EQ(events[1], (XpEvent{"day:2024-03-05", "day", 10, "2024-03-05", "Every trade on 2024-03-05 journalled",
                                "2024-03-05"}));

  // A missing price leaves its place empty between the colons, so the quantity stays in the same
  // position and cannot be read as a price.
  t.entry.reset();
  EXPECT_EQ(trade_event(t).key, "trade:A:2024-03-05 09:30:00:ES:buy::2");
  t.side = "";
  // With the side missing too, there are two empty places in a row; the label leaves the side out
  // without a double space.
  EXPECT_EQ(trade_event(t).key, "trade:A:2024-03-05 09:30:00:ES:::2");
  EXPECT_EQ(trade_event(t).label, "es journalled");

  // Without an entry time the date stands in, with its "T" replaced as well.
  t.entry_time = "";
  t.date = " 2024-03-05T09:30 ";
  t.day = "2024-03-05";
  // The upper-case form of "ß" is "SS", so the key needs full Unicode case mapping and not a
  // change of ASCII letters alone.
  t.symbol = "straße";
  t.side = "SELL";
  // The time stays "09:30": it is trimmed and its "T" replaced, but no seconds are added. "SELL"
  // is lower-cased in the key and becomes "Short" in the label.
  EXPECT_EQ(trade_event(t).key, "trade:A:2024-03-05 09:30:STRASSE:sell::2");
  EXPECT_EQ(trade_event(t).label, "straße Short journalled");
}

TEST(XpTradeKeys, NumbersInTheShortestPlainForm) {
  Trade t = complete_trade(1, "2024-03-05");
  // Without a trade id or a ticket the key falls back to the fill, the only form that contains
  // prices.
  t.trade_id = "";
  t.date = "2024-03-05 10:00";
  // Numbers are part of stored keys, so another way of writing them would give an old trade a new
  // key and let it earn twice. Large and small values are written out without an exponent, and
  // negative zero keeps its sign.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {-0.0, "-0"}, {4500.25, "4500.25"}};
  for (auto [value, written] : cases) {
    t.entry = value;
    t.qty = 1;
    EXPECT_EQ(trade_event(t).key, std::string("trade:A:2024-03-05 10:00:ES:long:") + written + ":1") << written;
  }
}

TEST(XpComplete, PlanAnswerAndMindset) {
  Trade t = complete_trade(1, "2024-03-05");
  t.plan_followed = "Yes";  // compared as stored
  EXPECT_FALSE(xp_complete(t, true));
  // An answer of false is still an answer: it makes up for the plan text that was not recognised.
  // XP rewards the journalling, not keeping to the rules.
  t.risk_followed = false;
  EXPECT_TRUE(xp_complete(t, true));
  EXPECT_EQ(xp_of(of_kind(trade_events({t}), "trade")), 5);

  Trade no_mindset = complete_trade(2, "2024-03-05");
  // "no" counts as a plan answer too, so the empty mindset is all that can hold this trade back.
  no_mindset.plan_followed = "no";
  no_mindset.mindset = "";
  auto switched_off = json::parse(R"({"journalCardFields":{"mindset":false}})");
  auto absent = json::parse(R"({"journalCardFields":{"note":false}})");
  ASSERT_TRUE(switched_off && absent);
  // Switching the field off drops the requirement, and the trade earns two events, its own and its
  // day's. A settings object that does not mention mindset leaves the requirement on, so the next
  // line expects nothing.
  EXPECT_EQ(trade_events({no_mindset}, dashboard::journal_mindset_on(switched_off->as_object())).size(), 2u);
  EXPECT_TRUE(trade_events({no_mindset}, dashboard::journal_mindset_on(absent->as_object())).empty());
  no_mindset.emotional_state = "FOMO";  // the older emotion word gives a mindset
  EXPECT_TRUE(xp_complete(no_mindset, true));
}

TEST(XpDays, ADayEarnsOnlyWhenEveryTradeIsComplete) {
  std::vector<Trade> trades = {complete_trade(1, "2024-03-05"), complete_trade(2, "2024-03-05"),
                               complete_trade(3, "2024-03-05"), complete_trade(4, "2024-03-04"),
                               complete_trade(5, "not a day")};
  // One unanswered plan costs trade 2 its own event and also the day event of 2024-03-05, though
  // trades 1 and 3 still earn theirs.
  trades[1].plan_followed = "";
  auto events = trade_events(trades);
  // Trade events keep the order of the input and day events follow. Trade 5 is fully journalled,
  // but its day is not a date, so it earns nothing at all.
  EXPECT_EQ(keys_of(events), (std::vector<std::string>{"trade:id:A:id-1", "trade:id:A:id-3", "trade:id:A:id-4",
                                                        "day:2024-03-04"}));

  // Completing the trade later adds its event and the day's.
  trades[1].plan_followed = "partly";
  events = trade_events(trades);
  EXPECT_EQ(of_kind(events, "trade").size(), 4u);
  // Days come out in date order, although the trades of 2024-03-05 were passed first.
  EXPECT_EQ(keys_of(of_kind(events, "day")), (std::vector<std::string>{"day:2024-03-04", "day:2024-03-05"}));
}

TEST(XpDays, TheSameTrimmedTradeIdGivesOneKey) {
  std::vector<Trade> trades = {complete_trade(1, "2024-03-05"), complete_trade(2, "2024-03-06")};
  trades[0].trade_id = "dup";
  // The trailing tab is trimmed like a space.
  trades[1].trade_id = " dup\t";
  auto trades_only = of_kind(trade_events(trades), "trade");
  // The builder returns both events and does not drop duplicates. That is left to the ledger,
  // which stores the first event of each key.
  ASSERT_EQ(trades_only.size(), 2u);
  EXPECT_EQ(trades_only[0].key, trades_only[1].key);
}

TEST(XpRecaps, WrittenRecapsEarnByPeriod) {
  std::vector<Recap> recaps = {
      {.period = "weekly", .period_key = "2025-W07", .rating = 4},
      {.period = "daily", .period_key = "2025-03-05", .rating = 3},
      {.period = "daily", .period_key = "2025-03-06", .legacy = true, .legacy_emotional_state = "calm"},
      {.period = "monthly", .period_key = "2025-02", .notes = "  ", .written = "2025-03-02"},
      {.period = "yearly", .period_key = "2025", .notes = "Good year"},
      {.period = "weekly", .period_key = "2025-W99", .focus = "Size"},
  };
  auto events = build_xp_events({}, recaps, {}, true);
  // Six recaps give four events: the legacy daily one and the yearly one earn nothing. The others
  // earn 10 for a day, 25 for a week and 50 for a month.
  ASSERT_EQ(events.size(), 4u);
  // With no written date, the event takes the last day of its period, here Sunday 16 February.
  EXPECT_EQ(events[0], (XpEvent{"recap:weekly:2025-W07", "recap", 25, "2025-02-16",
                                "Weekly recap: Week 7 · 10–16 Feb 2025", "weekly:2025-W07"}));
  EXPECT_EQ(events[1], (XpEvent{"recap:daily:2025-03-05", "recap", 10, "2025-03-05", "Daily recap: Wed 5 Mar 2025",
                                "daily:2025-03-05"}));
  EXPECT_EQ(events[2].xp, 50);
  // A written date wins over the end of the period, which would be 2025-02-28. The blank notes do
  // not stop this recap from earning.
  EXPECT_EQ(events[2].date, "2025-03-02");
  EXPECT_EQ(events[2].label, "Monthly recap: February 2025");
  // A key that names no period still earns, undated and labelled by its key.
  EXPECT_EQ(events[3], (XpEvent{"recap:weekly:2025-W99", "recap", 25, "", "Weekly recap: 2025-W99", "weekly:2025-W99"}));
}

TEST(XpUnlocks, GettingStartedBonusAndAchievementRewards) {
  // Seven of the eight achievements needed for the bonus; "first-card" is left out until later.
  const char* start[] = {"first-import", "make-it-yours", "first-strategy", "goal-setter",
                         "mistake-tags", "first-entry",   "day-one"};
  std::vector<AchievementUnlock> unlocks;
  // The dates are built with a fixed "0" before the digit, so this works for days 1 to 9.
  for (int i = 0; i < 7; ++i) unlocks.push_back({start[i], "2025-01-0" + std::to_string(i + 1), false});
  unlocks.push_back({"streak-bronze", "2025-01-09", false});
  unlocks.push_back({"no-such-achievement", "2025-01-09", false});

  auto events = build_xp_events({}, {}, unlocks, true);
  EXPECT_TRUE(of_kind(events, "bonus").empty());
  // Nine unlocks give eight events, because an id that names no achievement is skipped without an
  // error.
  EXPECT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0], (XpEvent{"achievement:first-import", "achievement", 20, "2025-01-01", "First Import",
                                "first-import"}));
  EXPECT_EQ(events[7], (XpEvent{"achievement:streak-bronze", "achievement", 25, "2025-01-09", "Streak Bronze",
                                "streak-bronze"}));

  // Inserted in the middle but with the latest date of the eight, so the bonus date must come from
  // comparing dates and not from the last entry in the list.
  unlocks.insert(unlocks.begin() + 3, {"first-card", "2025-01-08", false});
  events = build_xp_events({}, {}, unlocks, true);
  ASSERT_EQ(events.size(), 10u);
  // The bonus leads the list and is dated 2025-01-08, when the set became complete; the later
  // "streak-bronze" of 2025-01-09 does not move it.
  EXPECT_EQ(events[0], (XpEvent{"bonus:getting-started", "bonus", 50, "2025-01-08", "Getting started complete",
                                "getting-started"}));
  // The bonus of 50, eight starting achievements at 20 each and 25 for the bronze streak make 235.
  EXPECT_EQ(xp_of(events), 50 + 8 * 20 + 25);
}

PersonalGoal goal(std::string id, std::string period, std::string label) {
  PersonalGoal g;
  g.id = std::move(id);
  g.period = std::move(period);
  g.kind = "custom";
  g.label = std::move(label);
  return g;
}

TEST(XpGoals, FiveTickedDailyGoalsADayOnTheDayOrTheNext) {
  std::vector<PersonalGoal> goals;
  // Six goals, one more than the daily limit, so that the sixth must go without XP.
  for (int i = 1; i <= 6; ++i) goals.push_back(goal("g" + std::to_string(i), "daily", "Goal " + std::to_string(i)));
  goals.push_back(goal("w1", "weekly", "Weekly"));
  // Repeats the id "g1" to show that the first goal of an id supplies the label: "Goal 1" is
  // expected below.
  goals.push_back(goal("g1", "daily", "A later goal of the same id"));

  std::vector<GoalCheck> checks;
  for (int i = 1; i <= 6; ++i) checks.push_back({"g" + std::to_string(i), "2025-03-05", true, "2025-03-05T20:00:00Z"});
  checks.push_back({"g1", "2025-03-04", true, "2025-03-05T08:00:00Z"});     // the next day counts
  checks.push_back({"g2", "2025-03-04", true, "2025-03-06T08:00:00Z"});     // two days later does not
  checks.push_back({"w1", "2025-03-04", true, "2025-03-04T08:00:00Z"});     // not a daily goal
  checks.push_back({"gone", "2025-03-04", true, "2025-03-04T08:00:00Z"});   // no such goal
  checks.push_back({"g3", "2025-03-04", true, "2025-03"});                  // update too short
  checks.push_back({"g4", "2025-W10", true, "2025-03-04T08:00:00Z"});       // not a day

  auto events = goal_xp_events(goals, checks);
  // Keys number the earning goals within a day from 0 to 4 and leave out the goal's id. Ticking a
  // different goal later therefore reuses a stored key and cannot lift the day above five rewards.
  // Days come out in date order although the checks for 2025-03-05 were added first.
  EXPECT_EQ(keys_of(events), (std::vector<std::string>{"goal:2025-03-04:0", "goal:2025-03-05:0", "goal:2025-03-05:1",
                                                        "goal:2025-03-05:2", "goal:2025-03-05:3", "goal:2025-03-05:4"}));
  EXPECT_EQ(events[0], (XpEvent{"goal:2025-03-04:0", "goal", 5, "2025-03-04", "Goal done: Goal 1", "2025-03-04"}));
  EXPECT_EQ(events[5].label, "Goal done: Goal 5");
  // Without the one goal of 2025-03-04, five rewards of 5 remain.
  EXPECT_EQ(xp_of(events) - events[0].xp, 25);
}

TEST(XpLevel, LevelsRanksAndProgress) {
  // A negative total is treated as zero, so a level or a progress below the start cannot appear.
  EXPECT_EQ(json::to_string(xp_level(-5)),
            R"({"total":0,"level":1,"rank":"Rookie","levelStart":0,"nextAt":50,"into":0,"toNext":50,"progress":0.0})");
  struct Case {
    std::int64_t total, level;
    const char* rank;
    std::int64_t start, next;
    double progress;
  };
  // Level 1 takes 50 XP and each further level 25 more than the one before, so levels start at 0,
  // 50, 125, 225 and 350. A total equal to a start already belongs to the new level: 49 is level 1
  // and 50 is level 2. Progress is the share of the level covered, rounded to three places: at 100
  // it is (100 - 50) / 75 = 0.667.
  const Case cases[] = {
      {49, 1, "Rookie", 0, 50, 0.98},           {50, 2, "Rookie", 50, 125, 0.0},
      {100, 2, "Rookie", 50, 125, 0.667},       {349, 4, "Rookie", 225, 350, 0.992},
      {350, 5, "Apprentice", 350, 500, 0.0},    {1350, 10, "Disciplined", 1350, 1625, 0.0},
      {2975, 15, "Consistent", 2975, 3375, 0.0}, {8749, 25, "Pro", 8100, 8750, 0.998},
      {20475, 40, "Elite", 20475, 21500, 0.0},
  };
  for (const Case& c : cases) {
    auto o = xp_level(c.total);
    EXPECT_EQ(o.at("level").as_int64(), c.level) << c.total;
    EXPECT_EQ(o.at("rank").as_string(), c.rank) << c.total;
    EXPECT_EQ(o.at("levelStart").as_int64(), c.start) << c.total;
    EXPECT_EQ(o.at("nextAt").as_int64(), c.next) << c.total;
    EXPECT_EQ(o.at("into").as_int64(), c.total - c.start) << c.total;
    EXPECT_EQ(o.at("toNext").as_int64(), c.next - c.total) << c.total;
    // Exact comparison of doubles works here because progress is rounded to the same three
    // decimals as the table.
    EXPECT_EQ(o.at("progress").as_double(), c.progress) << c.total;
  }
  // The largest total still lands inside its level.
  auto top = xp_level(std::numeric_limits<std::int64_t>::max());
  // A negative value would mean that the search for the level overflowed or went past the total.
  // The small tolerance below allows progress to round up to 1.0.
  EXPECT_GE(top.at("into").as_int64(), 0);
  EXPECT_LT(top.at("progress").as_double(), 1.0 + 1e-9);
}

TEST(XpActivity, ThreeHundredSixtyFourDaysAndTheWeekSoFar) {
  using namespace std::chrono;
  // Days without events are still listed with 0 XP, so the strip has a fixed length of 52 weeks.
  // It ends on today, which puts its first day 363 days earlier, on 2023-03-09.
  auto empty = xp_activity({}, 2024y / March / 6);
  const auto& days = empty.at("days").as_array();
  ASSERT_EQ(days.size(), 364u);
  EXPECT_EQ(json::to_string(days.front()), R"({"date":"2023-03-09","xp":0})");
  EXPECT_EQ(json::to_string(days.back()), R"({"date":"2024-03-06","xp":0})");
  EXPECT_EQ(empty.at("week").as_int64(), 0);

  std::vector<XpEvent> events = {{"a", "trade", 10, "2024-03-03", "", ""},
                                 {"b", "trade", 5, "2024-03-04", "", ""},
                                 {"c", "trade", 7, "2024-03-04T10:00", "", ""},
                                 {"d", "trade", 20, "2024-03-06", "", ""}};
  auto wednesday = xp_activity(events, 2024y / March / 6);
  // The week starts on Monday 4 March, so Sunday's 10 is left out: 5 + 7 + 20 = 32.
  EXPECT_EQ(wednesday.at("week").as_int64(), 32);
  const auto& strip = wednesday.at("days").as_array();
  // Index 363 is today, so 361 is two days earlier. It shows 5 and not 12, because a date with a
  // time attached matches no day of the strip, though it does fall within the week.
  EXPECT_EQ(json::to_string(strip[361]), R"({"date":"2024-03-04","xp":5})");
  EXPECT_EQ(json::to_string(strip[363]), R"({"date":"2024-03-06","xp":20})");

  // With Monday as today, the week is a single day, and the event of 2024-03-06 lies in the future
  // and is not counted.
  auto monday = xp_activity(events, 2024y / March / 4);
  EXPECT_EQ(monday.at("week").as_int64(), 5);  // "2024-03-04T10:00" sorts after today's text
}

}  // namespace
}  // namespace quillmark::core::showcase
