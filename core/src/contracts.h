// Futures contracts: the built-in table of contract roots with their point values and
// tick sizes, and the rules that read a root out of the many ways broker files write a
// contract (ESZ4, ESZ2024, /ES, CME_MINI:NQ1!, ES 03-25). Costs are keyed by root, point
// values come from the table, and currency pairs are told apart from contracts to count
// their size in lots. Pure functions over constant data; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quillmark::core {

struct Contract {
  std::string_view root;  // upper-case ASCII
  double point_value = 0;  // money per full point for one contract
  double tick_size = 0;    // smallest price step
};

// A continuous-contract symbol: after the last ":", it ends in "!" and, without its
// trailing "!", in a digit (NQ1!, CME_MINI:ES2!).
bool is_continuous_symbol(std::string_view symbol);

// The text before a trailing month code and one- or two-digit year (ESZ4 -> ES,
// MESH25 -> MES); otherwise the text trimmed (Z4, ES1, ESZ2024 stay).
std::string strip_contract_month(std::string_view text);

// The contract root a symbol names, possibly empty: " /esz4 " -> ES, ESZ2024 -> ES,
// NQ1! -> NQ, ES 03-25 -> ES, ES.c -> ES.
std::string futures_root(std::string_view symbol);

// The table row of the symbol's root. A bare three-letter crypto root (BTC, MBT, ETH, MET)
// names the coin and finds nothing; BTCZ4 finds BTC.
std::optional<Contract> find_contract(std::string_view symbol);

// "lot" for a currency pair, "contract" for a futures symbol, none otherwise (shares,
// indices, coins).
std::optional<std::string_view> instrument_unit(std::string_view symbol);

// The root of a per-root key of account costs (letters and digits, at most 12, optional
// leading "/"), or the validation error "\"{key}\" is not a contract symbol, for example NQ".
Result<std::string> check_contract_root(std::string_view key);

// The root for a futures symbol, otherwise the symbol trimmed (case kept).
std::string normalize_contract_symbol(std::string_view symbol);

}  // namespace quillmark::core
