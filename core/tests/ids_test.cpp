#include "core/ids.h"

#include <gtest/gtest.h>

#include <cmath>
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
}
