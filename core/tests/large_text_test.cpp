/*
 * Checks that reserve_large_text makes room without changing the text, for small and
 * multi-megabyte sizes.
 */
#include "core/large_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillmark::core;

TEST(LargeText, ReservesAndKeepsTheText) {
  for (std::size_t bytes : {std::size_t{10}, std::size_t{1} << 20, std::size_t{24} << 20}) {
    std::string text = "{\"locked\":false";
    reserve_large_text(text, bytes);
    EXPECT_GE(text.capacity(), bytes);
    EXPECT_EQ(text, "{\"locked\":false");
    text.append(bytes, 'x');  // the whole room is writable
    // The starting text has 15 characters, so 10 appended ones give a size of 25.
    EXPECT_EQ(text.size(), bytes + 15);
  }
  std::string big(100, 'a');
  reserve_large_text(big, 10);  // never shrinks
  EXPECT_EQ(big, std::string(100, 'a'));
}
