/*
 * Feeds tables of written symbols to the helpers that turn them into contract roots, specification
 * rows and units, comparing each answer with the one beside it. The helpers differ in strictness:
 * the same text may be read by one and refused by another, so a change to shared parsing can pass
 * one test and fail the next. Failure messages stream the symbol to identify the case.
 */
#include "core/import/brokers/contracts.h"

#include <gtest/gtest.h>

namespace quillmark::core::import {
namespace {

TEST(Contracts, RootOfEveryWayAContractIsWritten) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" /esz4 ", "ES"}, {"ESZ2024", "ES"}, {"NQH25", "NQ"},     {"6EM4", "6E"},       {"CL", "CL"},
      {"NQ1!", "NQ"},    {"ES.c", "ES"},    {"", ""},            {"ES 03-25", "ES"},   {"CME_MINI:NQ1!", "NQ"},
      {"CME:ESZ4", "CME"}, {"2024", "24"},  {"M2KZ4", "M2K"},
  };
  for (auto [symbol, root] : cases) EXPECT_EQ(futures_root(symbol), root) << symbol;
}

TEST(Contracts, MonthCodesAndContinuousSymbols) {
  // One or two year digits after the month letter are stripped, so MESH25 gives MES. Z4 stays
  // whole because nothing would remain before the month, and ESZ2024 stays although futures_root
  // reads it as ES.
  const std::pair<std::string_view, std::string_view> stripped[] = {
      {"ESZ4", "ES"}, {"MESH25", "MES"}, {"Z4", "Z4"}, {"ES1", "ES1"}, {"US30", "US30"}, {"ESZ2024", "ESZ2024"},
      {"esz4", "esz4"},  // month codes are upper case only
  };
  for (auto [text, out] : stripped) EXPECT_EQ(strip_contract_month(text), out) << text;
  EXPECT_TRUE(is_continuous_symbol("NQ1!"));
  EXPECT_TRUE(is_continuous_symbol("CME_MINI:ES2!"));
  // Both the number and the closing mark are needed: NQ! lacks the first and NQ1 the second.
  EXPECT_FALSE(is_continuous_symbol("NQ!"));
  EXPECT_FALSE(is_continuous_symbol("NQ1"));
}

TEST(Contracts, FindsTheTableRow) {
  struct Case {
    std::string_view symbol;
    std::optional<std::string_view> root;
    double point_value = 0;
    double tick = 0;
  };
  // A bare BTC or MBT finds no row, while BTCZ4, BTC1! and MBTF25 do; other roots such as ZB or
  // mes need no month.
  const Case cases[] = {
      {"MBTF25", "MBT", 0.1, 5}, {"MBT", std::nullopt},   {"mes", "MES", 5, 0.25}, {"XYZZ4", std::nullopt},
      {"ZB", "ZB", 1000, 0.03125}, {"BTC", std::nullopt}, {"BTCZ4", "BTC", 5, 5},  {"BTC1!", "BTC", 5, 5},
      {"/ES", "ES", 50, 0.25},   {"ES 03-25", "ES", 50, 0.25}, {"CME_MINI:ES1!", "ES", 50, 0.25},
  };
  for (const auto& c : cases) {
    auto found = find_contract(c.symbol);
    // Compares presence first, so c.root is dereferenced below only where a row was both expected
    // and found.
    ASSERT_EQ(found.has_value(), c.root.has_value()) << c.symbol;
    if (!found) continue;
    EXPECT_EQ(found->root, *c.root);
    EXPECT_EQ(found->point_value, c.point_value);
    EXPECT_EQ(found->tick_size, c.tick);
  }
}

TEST(Contracts, UnitOfAnInstrument) {
  // XYZH5 counts as a contract by its form alone, though XYZZ4 has no table row above. Pairs
  // tolerate separators and suffixes (eur-usd.m), but their order matters: XAUUSD is a lot and
  // USDXAU has no unit.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"GBPJPY", "lot"},      {"USDXAU", std::nullopt},  {"EURUSD1", "lot"},     {"ES 12-24", "contract"},
      {"BTC", std::nullopt},  {"XYZH5", "contract"},     {"ETHZ4", "contract"},  {"eur-usd.m", "lot"},
      {"XAUUSD", "lot"},      {"ES", "contract"},        {"AAPL", std::nullopt}, {"NAS100", std::nullopt},
      {"BTCUSD", std::nullopt}, {"NQ1!", "contract"},
  };
  for (auto [symbol, unit] : cases) EXPECT_EQ(instrument_unit(symbol), unit) << symbol;
}

TEST(Contracts, RootKeysOfAccountCosts) {
  const std::pair<std::string_view, std::string_view> accepted[] = {{" GC ", "GC"}, {"es", "ES"}, {"ESZ4", "ES"},
                                                                    {"/NQ", "NQ"}};
  for (auto [key, root] : accepted) {
    auto r = check_contract_root(key);
    ASSERT_TRUE(r) << key;
    EXPECT_EQ(*r, root);
  }
  // A continuous symbol is refused as a cost key even though futures_root reads NQ1! as NQ. The
  // error quotes the key exactly as passed, empty included.
  for (std::string_view key : {"E-mini", "NQ1!", "ABCDEFGHIJKLM", ""}) {
    auto r = check_contract_root(key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error(), CoreError::validation("\"" + std::string(key) + "\" is not a contract symbol, for example NQ"));
  }
}

TEST(Contracts, NormalizedSymbol) {
  // Text that reads as a contract becomes its upper-case root. Anything else is only trimmed, so
  // aapl keeps its case.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"esz4", "ES"}, {"ESZ4", "ES"}, {" EURUSD ", "EURUSD"}, {"AAPL", "AAPL"}, {"aapl", "aapl"}, {"ES 03-25", "ES"}};
  for (auto [symbol, out] : cases) EXPECT_EQ(normalize_contract_symbol(symbol), out) << symbol;
}

}  // namespace
}  // namespace quillmark::core::import
