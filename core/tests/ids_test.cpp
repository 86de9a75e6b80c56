#include "core/ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string_view>

using namespace quillmark::core;
using namespace std::chrono;

TEST(Ids, Uuid4IsRandomAndWellFormed) {
  auto a = new_uuid();
  auto b = new_uuid();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // Pattern per character: x any lower-case hex digit, y one of 8 9 a b, others literal.
  // (std::regex trips g++ 12's -Wmaybe-uninitialized at -O1.)
  constexpr std::string_view form = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  auto matches = [&](const std::string& id) {
    if (id.size() != form.size()) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
      char c = id[i];
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      bool ok = form[i] == 'x' ? hex : form[i] == 'y' ? (c == '8' || c == '9' || c == 'a' || c == 'b') : c == form[i];
      if (!ok) return false;
    }
    return true;
  };
  EXPECT_TRUE(matches(*a)) << *a;
  EXPECT_FALSE(matches("00000000-0000-1000-8000-000000000000"));

  // Ids drawn a block of random bytes at a time: well formed and distinct across blocks.
  UuidBatch batch;
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    auto id = batch.next();
    ASSERT_TRUE(id);
    EXPECT_TRUE(matches(*id)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 300u);
}
