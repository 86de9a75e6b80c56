/*
 * Builds the JSON object the page shows from the loaded inputs, the stored unlocks and an
 * evaluation. showcase_state indexes the unlocks and trades, has progress_table work out a count
 * and target per catalogue row, then walks the catalogue again and pairs each definition with its
 * row by position to make a tiered or one-off badge. The stored unlocks decide what reads as
 * unlocked, while the evaluation supplies progress, sources and the day map. The unlock index and
 * the badge context point into the arguments and locals of that call, so they must not outlive it.
 */
#include "core/showcase/state.h"

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/day_key.h"
#include "core/goals/periods.h"
#include "core/pnl.h"
#include "core/showcase/card_view.h"
#include "core/showcase/catalogue.h"
#include "core/showcase/counters.h"
#include "core/text.h"
#include "core/trade_journal.h"

namespace quillmark::core::showcase {

namespace json = boost::json;

namespace {

// The rows made here keep current at or below target, so a badge cannot show more than full
// progress.
struct Progress {
  std::uint64_t current = 0;
  std::uint64_t target = 0;
};

using UnlockIndex = std::unordered_map<std::string_view, const AchievementUnlock*>;

// What the badges are built from.
struct BadgeContext {
  const std::vector<EarnedAchievement>& earned;
  const UnlockIndex& unlocks;
  const TradeIndex& trades;
};

json::object progress_object(Progress p) { return json::object{{"current", p.current}, {"target", p.target}}; }

// A key without a reward counts as 0, so it adds nothing when tier XP is summed.
std::int64_t key_xp(std::string_view key) {
  std::optional<AchievementReward> reward = achievement_xp(key);
  return reward ? static_cast<std::int64_t>(reward->xp) : 0;
}

const AchievementUnlock* unlock_of(const UnlockIndex& unlocks, std::string_view key) {
  auto it = unlocks.find(key);
  return it == unlocks.end() ? nullptr : it->second;
}

json::value unlocked_text(const AchievementUnlock* unlock) {
  return unlock ? json::value(unlock->unlocked) : json::value(nullptr);
}

// The trade or period behind an earned key, with a label to show; null when nothing earned
// it or the record names no source.
json::value achievement_source(const BadgeContext& context, std::string_view key) {
  // The search runs over what the data earns now, not over the stored unlocks. A key unlocked
  // earlier whose data has since changed therefore has no source.
  auto it = std::find_if(context.earned.begin(), context.earned.end(),
                         [&](const EarnedAchievement& e) { return e.id == key; });
  if (it == context.earned.end() || !it->source) return nullptr;
  const AchievementSource& source = *it->source;
  // Stays null when the trade is not in the index; kind and reference are still returned then.
  json::value label = nullptr;
  if (source.kind == "trade") {
    if (const Trade* t = find_trade(context.trades, source.reference)) {
      std::string text = t->symbol;
      text.append(" ").append(normalize_side(t->side)).append(" · ").append(trade_day_key(*t));
      label = std::move(text);
    }
  } else {
    // Every kind other than "trade" is taken to be a period kind, with the period key as its
    // reference.
    label = goals::period_label(source.kind, source.reference);
  }
  return json::object{{"kind", source.kind}, {"reference", source.reference}, {"label", std::move(label)}};
}

std::string with_threshold(std::string_view description, std::uint64_t n) {
  return text::replace_all(description, "{n}", std::to_string(n));
}

// Keeps the order of the tiers and skips those whose source is null. Each source is copied before
// the tier name is added, so the tier's own source object stays as it was.
json::array tier_sources(const json::array& tiers) {
  json::array out;
  for (const json::value& tier : tiers) {
    const json::object& t = tier.get_object();
    const json::value& source = t.at("source");
    if (!source.is_object()) continue;
    json::object copy = source.get_object();
    copy["tier"] = t.at("tier");
    out.emplace_back(std::move(copy));
  }
  return out;
}

json::object tiered_badge(const AchievementDef& def, Progress row, const BadgeContext& context) {
  // Paired with kTierNames by index, so both must list the tiers in the same order.
  const std::uint32_t thresholds[] = {def.bronze, def.silver, def.gold};
  json::array tiers;
  std::optional<std::size_t> highest, next;
  std::int64_t xp = 0;
  for (std::size_t i = 0; i < kTierNames.size(); ++i) {
    // Each tier is unlocked under a key of its own, and this spelling has to match the ids of the
    // stored unlocks and of the evaluation.
    std::string key = std::string(def.id) + "-" + std::string(kTierNames[i]);
    const AchievementUnlock* unlock = unlock_of(context.unlocks, key);
    if (unlock) {
      // Ends as the last unlocked tier, while next is the first locked one. The two are found
      // separately, so a gap in the stored tiers does not upset either.
      highest = i;
      xp += key_xp(key);
    } else if (!next) {
      next = i;
    }
    json::object tier;
    tier["tier"] = kTierNames[i];
    tier["id"] = key;
    tier["target"] = static_cast<std::uint64_t>(thresholds[i]);
    tier["hint"] = with_threshold(def.description, thresholds[i]);
    tier["unlocked"] = unlocked_text(unlock);
    tier["xp"] = key_xp(key);
    tier["source"] = unlock ? achievement_source(context, key) : json::value(nullptr);
    tiers.emplace_back(std::move(tier));
  }
  Progress shown = row;
  if (next) {
    // The target follows the stored unlocks, not the count. With thresholds 10, 50 and 100, bronze
    // and silver stored and a count fallen to 5, the row says 5 of 10 but the badge shows 5 of
    // 100. With nothing stored yet and a count of 12, it shows 10 of 10.
    shown.target = thresholds[*next];
    shown.current = std::min(row.current, shown.target);
  } else {
    // With every tier unlocked the progress reads as full, even if the count has dropped since.
    shown.current = row.target;
  }

  json::object badge;
  badge["id"] = def.id;
  badge["group"] = def.category;
  badge["title"] = def.title;
  badge["hint"] = with_threshold(def.description, shown.target);
  // The sources, the tier and the unlock date are all read out of tiers, so they must be taken
  // before tiers is moved into the badge.
  json::array sources = tier_sources(tiers);
  json::value tier = highest ? tiers[*highest].get_object().at("tier") : json::value(nullptr);
  json::value unlocked = highest ? tiers[*highest].get_object().at("unlocked") : json::value(nullptr);
  badge["tiers"] = std::move(tiers);
  badge["tier"] = std::move(tier);
  badge["unlocked"] = std::move(unlocked);
  badge["progress"] = progress_object(shown);
  badge["xp"] = xp;
  badge["sources"] = std::move(sources);
  return badge;
}

json::object one_off_badge(const AchievementDef& def, Progress row, const BadgeContext& context) {
  const AchievementUnlock* unlock = unlock_of(context.unlocks, def.id);
  // A stored unlock outranks the count, so the badge stays full when the data behind it shrinks.
  if (unlock) row.current = row.target;
  json::array sources;
  if (json::value source = achievement_source(context, def.id); !source.is_null()) sources.emplace_back(std::move(source));

  json::object badge;
  badge["id"] = def.id;
  badge["group"] = def.category;
  badge["title"] = def.title;
  badge["hint"] = def.description;
  badge["tiers"] = json::array();
  badge["tier"] = nullptr;
  badge["unlocked"] = unlocked_text(unlock);
  badge["progress"] = progress_object(row);
  badge["xp"] = unlock ? key_xp(def.id) : 0;
  // The XP on offer, shown whether or not it is unlocked; "xp" stays 0 until then.
  badge["reward"] = key_xp(def.id);
  badge["sources"] = std::move(sources);
  return badge;
}

// Days in a row with the daily focus kept: "yes" extends the run, any other answer ends it,
// a recap without an answer is passed over.
std::uint64_t focus_count(std::span<const goals::Recap> recaps) {
  std::uint64_t run = 0, best = 0;
  for (const goals::Recap* r : daily_recaps_by_key(recaps)) {
    if (!r->focus_check || r->focus_check->empty()) continue;
    // Answers yes, yes, none, yes, no, yes give runs of 1, 2, 2, 3, 0, 1 and a best of 3. The run
    // follows neighbouring recaps, so a day without a recap does not end it.
    run = *r->focus_check == "yes" ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

std::uint64_t clean_week_count(const DayMap& days) {
  std::uint64_t best = 0;
  std::vector<DayMap::const_iterator> week;
  goals::IsoWeek current{};
  auto close = [&] {
    best = std::max(best, clean_week_days(week));
    week.clear();
  };
  // Relies on the day map being in ascending order: the days of one ISO week are then neighbours,
  // and a change of week closes the group.
  for (auto it = days.begin(); it != days.end(); ++it) {
    goals::IsoWeek w = goals::iso_week(it->first);
    if (!week.empty() && !(w == current)) close();
    current = w;
    week.push_back(it);
  }
  // No later day closes the last week. With no days at all the group is empty and counts 0.
  close();
  return best;
}

// (count, target) of each catalogue row, before the unlocks are looked at.
std::vector<Progress> progress_table(const ShowcaseInputs& inputs, const AchievementEvaluation& evaluation) {
  // A lesson card counts in both totals; removed and automatic cards count in neither.
  std::uint64_t own = 0, lessons = 0;
  for (const ShowcaseCard& c : inputs.cards)
    if ((c.kind == "trade" || c.kind == "lesson") && !c.removed && !c.automatic) {
      ++own;
      lessons += c.kind == "lesson";
    }
  std::set<std::string_view> earned;
  for (const EarnedAchievement& e : evaluation.earned) earned.insert(e.id);

  std::vector<Progress> out;
  // One row per definition in catalogue order, because showcase_state matches rows to definitions
  // by position.
  for (const AchievementDef& def : achievements()) {
    if (def.tiered) {
      auto it = evaluation.tiers.find(def.id);
      std::uint64_t count = it == evaluation.tiers.end() ? 0 : it->second.marks.size();
      // The first threshold not reached yet, or gold once silver is reached. With 10, 50 and 100,
      // a count of 10 gives 10 of 50.
      std::uint64_t target = count < def.bronze ? def.bronze : count < def.silver ? def.silver : def.gold;
      out.push_back({std::min(count, target), target});
      continue;
    }
    // A one-off achievement without a counter below reads 0 of 1 until it is earned.
    std::uint64_t count = 0, target = 1;
    if (def.id == "first-card") count = own;
    else if (def.id == "collector") count = own, target = 25;
    else if (def.id == "lesson-learned") count = lessons, target = 5;
    else if (def.id == "clean-week") count = clean_week_count(evaluation.days), target = 5;
    else if (def.id == "focus-kept") count = focus_count(inputs.goal_inputs.recaps), target = 5;
    else if (def.id == "monthly-closer") count = dated_recaps_of_period(inputs.goal_inputs.recaps, "monthly").size(), target = 3;
    out.push_back({earned.contains(def.id) ? target : std::min(count, target), target});
  }
  return out;
}

}  // namespace

std::uint64_t clean_week_days(std::span<const DayMap::const_iterator> week) {
  // Five fully journalled days give 5. Five such days plus one with an unjournalled trade give
  // min(5, 4) = 4, which stays below the clean-week target of 5.
  std::uint64_t journalled = 0;
  bool every_day = true;
  for (DayMap::const_iterator day : week) {
    for (const Trade* t : day->second)
      if (!t->mistakes.empty()) return 0;
    if (all_journalled(day->second)) ++journalled;
    else every_day = false;
  }
  return every_day ? journalled : std::min<std::uint64_t>(journalled, 4);
}

json::object showcase_state(const ShowcaseInputs& inputs, std::span<const AchievementUnlock> unlocks) {
  const AchievementEvaluation evaluation = evaluate_achievement_progress(inputs, commitment_services());
  return showcase_state(inputs, unlocks, evaluation);
}

json::object showcase_state(const ShowcaseInputs& inputs, std::span<const AchievementUnlock> unlocks,
                            const AchievementEvaluation& evaluation) {
  UnlockIndex unlock_index;
  // The keys are views of the ids in the caller's span. If an id occurs twice, the first unlock is
  // kept.
  for (const AchievementUnlock& u : unlocks) unlock_index.emplace(u.id, &u);
  const TradeIndex trades = index_trades(inputs.goal_inputs.trades);
  const std::vector<Progress> progress = progress_table(inputs, evaluation);
  const BadgeContext context{evaluation.earned, unlock_index, trades};

  json::array badges;
  badges.reserve(progress.size());
  std::size_t row = 0;
  for (const AchievementDef& def : achievements()) {
    Progress p = progress[row++];
    badges.emplace_back(def.tiered ? tiered_badge(def, p, context) : one_off_badge(def, p, context));
  }

  SubjectMap subjects;
  // Groups the achievements by the trade or period that earned them, for the card views. One that
  // is earned but has no stored unlock is left out.
  for (const EarnedAchievement& e : evaluation.earned)
    if (e.source && unlock_index.contains(e.id)) subjects[{e.source->kind, e.source->reference}].push_back(e.id);

  const CardViewContext views{subjects, trades, evaluation.days, inputs.strategies, inputs.violations};
  json::array cards;
  for (const ShowcaseCard& card : inputs.cards) {
    if (card.removed) continue;
    // A card for which card_view gives no view is left out of the list.
    if (std::optional<json::object> view = card_view(card, views)) cards.emplace_back(std::move(*view));
  }

  // An unlock whose key is not in the catalogue has no badge, so it is not announced as new.
  const auto keys = achievement_keys();
  json::array fresh;
  for (const AchievementUnlock& u : unlocks)
    if (!u.seen && std::find(keys.begin(), keys.end(), u.id) != keys.end()) fresh.emplace_back(u.id);

  json::object state;
  state["achievements"] = std::move(badges);
  state["cards"] = std::move(cards);
  state["new"] = std::move(fresh);
  state["streak"] = static_cast<std::uint64_t>(journal_streak(evaluation.days, inputs.goal_inputs.today));
  return state;
}

}  // namespace quillmark::core::showcase
