// The achievement catalogue: the stored keys and what each is worth.
#include "core/showcase/catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace quillmark::core::showcase {
namespace {

// Pins down the achievement table and the two lookups built on it: the ordered list of keys and
// the reward of one key. An untiered row gives one key and a tiered row three, so 24 + 11 × 3
// makes 57. Stored unlocks refer to these keys, so a renamed one would no longer match them.
TEST(AchievementCatalogue, KeysFollowTheTableWithThreeTiersPerTieredRow) {
  auto keys = achievement_keys();
  ASSERT_EQ(keys.size(), 57u);
  EXPECT_EQ(keys[0], "first-import");
  EXPECT_EQ(keys[1], "make-it-yours");
  EXPECT_EQ(keys[10], "clean-execution-bronze");
  EXPECT_EQ(keys[11], "clean-execution-silver");
  EXPECT_EQ(keys[12], "clean-execution-gold");
  EXPECT_EQ(keys[55], "lesson-learned");
  EXPECT_EQ(keys[56], "collector");
  // A set drops duplicates, so an equal size shows that no key occurs twice.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 57u);

  ASSERT_EQ(achievements().size(), 35u);
  std::size_t tiered = 0, start = 0;
  for (const AchievementDef& def : achievements()) {
    tiered += def.tiered;
    start += def.category == kStartCategory;
    // The {n} is where a tier's target goes, so a description has it exactly when its row is
    // tiered.
    EXPECT_EQ(def.tiered, def.description.find("{n}") != std::string_view::npos) << def.id;
    if (def.tiered) {
      EXPECT_TRUE(def.bronze < def.silver && def.silver < def.gold) << def.id;
    }
  }
  EXPECT_EQ(tiered, 11u);
  EXPECT_EQ(start, 8u);
}

TEST(AchievementCatalogue, RewardsOfKeys) {
  EXPECT_EQ(achievement_xp("first-import"), (AchievementReward{20, "First Import"}));
  EXPECT_EQ(achievement_xp("mistake-tags"), (AchievementReward{20, "Know Your Mistakes"}));
  EXPECT_EQ(achievement_xp("sniper"), (AchievementReward{50, "Sniper"}));
  EXPECT_EQ(achievement_xp("journaler-gold"), (AchievementReward{150, "Journaler Gold"}));
  EXPECT_EQ(achievement_xp("recap-ritual-bronze"), (AchievementReward{25, "Recap Ritual Bronze"}));
  EXPECT_EQ(achievement_xp("clean-execution-silver"), (AchievementReward{75, "Clean Execution Silver"}));
  // Near misses get no reward: a tiered id without its tier, a tier on an untiered id, wrong case,
  // an empty or unknown tier, and a trailing space.
  for (const char* key : {"streak", "sniper-gold", "streak-Gold", "streak-", "streak-platinum", "", "Sniper",
                          "first-import ", "collector-bronze"}) {
    EXPECT_EQ(achievement_xp(key), std::nullopt) << key;
  }
}

TEST(AchievementCatalogue, EveryKeyHasARewardAndAllAddUpTo3710) {
  std::uint64_t sum = 0;
  for (const std::string& key : achievement_keys()) {
    auto reward = achievement_xp(key);
    ASSERT_TRUE(reward) << key;
    sum += reward->xp;
  }
  // The total agrees with 8 start rows at 20, 16 other untiered rows at 50 and 11 tiered rows at
  // 25 + 75 + 150: 160 + 800 + 2750.
  EXPECT_EQ(sum, 3710u);
}

}  // namespace
}  // namespace quillmark::core::showcase
