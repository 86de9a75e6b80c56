/*
 * Checks the two header helpers used to recognise broker files: one scores how many expected names
 * a header row holds, the other finds the net column and its currency.
 */
#include <gtest/gtest.h>

#include "core/import/brokers/broker_format.h"

namespace quillmark::core::import {
namespace {

TEST(ScoreHeaderMatch, TrimmedAndAsciiCaseBlind) {
  constexpr std::string_view names[] = {"Symbol", "État", "Qty", "Price"};
  struct Case {
    std::vector<std::string> headers;
    std::size_t count;
  };
  const Case cases[] = {
      {{" symbol "}, 1},
      {{"SYMBOL", "symbol"}, 1},           // a name counts once
      {{"\u00a0Qty\t", "price"}, 2},       // Unicode white space is trimmed
      {{"éTAT"}, 0},                       // non-ASCII letters keep their case
      {{"État", "Sym bol", "Qtys"}, 1},
      {{}, 0},
  };
  for (const auto& c : cases) {
    HeaderMatch m = score_header_match(c.headers, names);
    EXPECT_EQ(m.count, c.count);
    // The share divides by the four expected names, not by the headers present, so one hit gives
    // 0.25.
    EXPECT_EQ(m.share, static_cast<float>(c.count) / 4.0f);
  }
  // An empty name list must give 0 and not a division by zero.
  EXPECT_EQ(score_header_match({"a"}, {}).share, 0.0f);
}

TEST(FindNetColumn, NetFollowedByAThreeByteCode) {
  struct Case {
    std::vector<std::string> headers;
    std::optional<NetColumn> net;
  };
  // The first fitting column wins and its code is upper-cased. "Net" itself is case-sensitive, and
  // white space must separate it from exactly three bytes.
  const Case cases[] = {
      {{"Symbol", "Net usd"}, NetColumn{1, "USD"}},
      {{" Net  eur ", "Net USD"}, NetColumn{0, "EUR"}},
      {{"net USD"}, std::nullopt},
      {{"Net EURO"}, std::nullopt},
      {{"NetUSD", "Net"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_net_column(c.headers), c.net);
}

}  // namespace
}  // namespace quillmark::core::import
