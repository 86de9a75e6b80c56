/*
 * Holds the achievement table and derives the rest from it: the stored keys and the XP lookup both
 * walk its rows, so an id or a title is written in one place. achievement_keys joins id, dash and
 * tier name, and achievement_xp takes a key apart by the same pattern, so the two must change
 * together. The table is fixed at compile time and the key list is built once, so the returned
 * spans stay valid while the program runs.
 */
#include "core/showcase/catalogue.h"

#include <vector>

namespace quillmark::core::showcase {

namespace {

// The values are matched to AchievementDef by position. Fields of the same type that trade places
// there would still compile and end up with each other's values.
constexpr AchievementDef one_off(std::string_view id, std::string_view category, std::string_view title,
                                 std::string_view description) {
  return {false, 0, 0, 0, id, category, title, description};
}

// Thresholds are passed in rising order, and counters.cpp takes gold, the last one, as the point
// where counting stops.
constexpr AchievementDef tiered(std::string_view id, std::string_view category, std::string_view title,
                                std::string_view description, std::uint32_t bronze, std::uint32_t silver,
                                std::uint32_t gold) {
  return {true, bronze, silver, gold, id, category, title, description};
}

// Unlocks are matched by exact key text, so changing an id cuts off those already stored under the
// old one. A new tiered row also needs its id in kTieredIds in counters.cpp to get a progress
// entry. No tiered id may continue another tiered id after a dash, because achievement_xp settles
// on the first id that fits.
constexpr std::array kAchievements = {
    one_off("first-import", "start", "First Import", "Import your first trades"),
    one_off("make-it-yours", "start", "Make It Yours", "Switch layouts, then remove, add and resize a widget"),
    one_off("first-strategy", "start", "First Strategy", "Add a strategy with its confluences"),
    one_off("goal-setter", "start", "Goal Setter", "Set up a daily personal goal"),
    one_off("mistake-tags", "start", "Know Your Mistakes", "Pick the mistakes you want to track"),
    one_off("first-entry", "start", "First Day", "Journal every trade of a day"),
    one_off("day-one", "start", "Day One", "Finish your first daily recap"),
    one_off("first-card", "start", "First Card", "Make a trading card for your Showcase"),
    one_off("sniper", "trades", "Sniper", "Take a trade of 3R or more with Execution 5"),
    one_off("comeback", "trades", "Comeback", "Finish a green day after two red days"),
    tiered("clean-execution", "trades", "Clean Execution", "Rate Execution 4 or 5 on {n} trades", 25, 100, 250),
    tiered("stop-respecter", "trades", "Stop Respecter", "Set a stop on {n} trades", 25, 100, 250),
    tiered("strategy-builder", "trades", "Strategy Builder", "Take 20 trades or more with {n} of your strategies", 1,
           3, 5),
    tiered("journaler", "journal", "Journaler", "Journal {n} trades", 25, 100, 500),
    tiered("plan-follower", "journal", "Plan Follower", "Follow your plan on {n} trades", 25, 100, 250),
    tiered("streak", "journal", "Streak", "Journal every trade for {n} trading days in a row", 10, 30, 100),
    tiered("rule-keeper", "journal", "Rule Keeper", "Trade {n} days in a row without breaking a rule", 10, 30, 90),
    tiered("mistake-hunter", "journal", "Mistake Hunter", "Go {n} days without repeating a mistake you tagged", 7,
           30, 90),
    tiered("screenshot-pro", "journal", "Screenshot Pro", "Save {n} trade screenshots", 25, 100, 250),
    one_off("picture-this", "journal", "Picture This", "Add a screenshot to a trade"),
    one_off("clean-week", "journal", "Clean Week", "Journal 5 trading days in one week without a mistake"),
    tiered("recap-ritual", "recaps", "Recap Ritual", "Close {n} weekly recaps in a row", 4, 12, 52),
    tiered("goal-getter", "recaps", "Goal Getter", "Hit every weekly goal in {n} weeks", 1, 4, 12),
    one_off("week-one", "recaps", "Week One", "Finish your first weekly recap"),
    one_off("month-one", "recaps", "Month One", "Finish your first monthly recap"),
    one_off("all-done", "recaps", "All Done", "Finish all personal goals of a day"),
    one_off("plan-ahead", "recaps", "Plan Ahead", "Add a new personal goal during a recap"),
    one_off("monthly-closer", "recaps", "Monthly Closer", "Close 3 monthly recaps"),
    one_off("green-month", "recaps", "Green Month", "Finish a month in profit"),
    one_off("disciplined-month", "recaps", "Disciplined Month",
            "Keep Discipline at 80% or more on every trading day of a month"),
    one_off("focus-kept", "recaps", "Focus Kept", "Keep your daily focus 5 days in a row"),
    one_off("level-up", "recaps", "Level Up", "Raise Trading, Discipline or Commitment by 10 month over month"),
    one_off("red-but-ready", "recaps", "Red but Ready", "Finish a losing week without breaking a rule"),
    one_off("lesson-learned", "collector", "Lesson Learned", "Save 5 losing trades as Lesson cards"),
    one_off("collector", "collector", "Collector", "Save 25 cards to your Showcase"),
};

// Entries pair with kTierNames by index, so a change to the order or length of one array must be
// made in the other too.
constexpr std::array<std::uint32_t, 3> kTierXp = {25, 75, 150};
constexpr std::uint32_t kStartXp = 20;
constexpr std::uint32_t kOneOffXp = 50;

// "bronze" -> "Bronze": the tier names are ASCII.
std::string tier_word(std::string_view tier) {
  std::string word(tier);
  // The empty check keeps word[0] in range; a word that does not start with a lowercase letter
  // comes back unchanged.
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

}  // namespace

std::span<const AchievementDef> achievements() { return kAchievements; }

std::span<const std::string> achievement_keys() {
  // The lambda runs once, on the first call, and C++ guards that initialisation between threads.
  // The 24 one-off rows give one key each and the 11 tiered rows three each: 24 + 33 = 57.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const AchievementDef& def : kAchievements) {
      if (!def.tiered) {
        out.emplace_back(def.id);
        continue;
      }
      // One tiered row becomes three neighbouring keys: "streak" gives "streak-bronze",
      // "streak-silver" and "streak-gold".
      for (std::string_view tier : kTierNames) {
        std::string key(def.id);
        key += '-';
        key += tier;
        out.push_back(std::move(key));
      }
    }
    return out;
  }();
  return keys;
}

// One-off rows are compared as whole text, tiered rows by prefix. For "streak-gold" the row
// "streak" fits, "gold" is left over, and its index 2 gives 150 XP and the label "Streak Gold".
std::optional<AchievementReward> achievement_xp(std::string_view key) {
  for (const AchievementDef& def : kAchievements) {
    if (!def.tiered) {
      if (def.id == key) {
        // The category sets the XP of one-off rows only; a tiered row earns by its tier, whatever
        // its category.
        return AchievementReward{def.category == kStartCategory ? kStartXp : kOneOffXp, std::string(def.title)};
      }
      continue;
    }
    // The length test comes first so that the index of the dash lies inside the key; it also
    // passes over a bare "streak", which names no tier. The dash test keeps an id from fitting a
    // longer word such as "streaks-gold".
    if (key.size() <= def.id.size() || !key.starts_with(def.id) || key[def.id.size()] != '-') continue;
    // The first tiered id that prefixes the key decides, even when its rest is no tier.
    std::string_view rest = key.substr(def.id.size() + 1);
    for (std::size_t i = 0; i < kTierNames.size(); ++i) {
      if (rest == kTierNames[i]) {
        std::string label(def.title);
        label += ' ';
        label += tier_word(kTierNames[i]);
        return AchievementReward{kTierXp[i], std::move(label)};
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quillmark::core::showcase
