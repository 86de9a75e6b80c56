/*
 * Checks that repeated mistake identifiers of one trade collapse by exact text, so "Fomo" and
 * "fomo " stay apart from "fomo".
 */
#include "core/mistakes/distinct_ids.h"

#include <gtest/gtest.h>

using namespace quillmark::core;

TEST(DistinctMistakeIds, KeepsFirstEntryOfEachExactId) {
  Trade t;
  t.mistakes = {"moved-stop", "fomo", "moved-stop", "Fomo", "fomo "};
  EXPECT_EQ(mistakes::distinct_mistake_ids(t),
            (std::vector<std::string_view>{"moved-stop", "fomo", "Fomo", "fomo "}));
  EXPECT_TRUE(mistakes::distinct_mistake_ids(Trade{}).empty());
}
