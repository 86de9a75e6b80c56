/*
 * Cuts a futures symbol down to its root and looks that root up in a constant table. futures_root
 * does the cutting, and find_contract and check_contract_root build on it. instrument_unit tests
 * for a currency pair before it tries any contract rule, and normalize_contract_symbol asks it
 * first, so that only text read as a contract is shortened.
 */
#include "core/contracts.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace quillmark::core {

namespace {

// Point value times tick size is the money in one tick: ES gives 50 * 0.25 = 12.5. The array size
// must equal the number of rows, because a spare slot would have an empty root and match an empty
// symbol.
constexpr std::array<Contract, 63> kContracts{{
    {"ES", 50, 0.25},          {"MES", 5, 0.25},          {"NQ", 20, 0.25},         {"MNQ", 2, 0.25},
    {"YM", 5, 1},              {"MYM", 0.5, 1},           {"RTY", 50, 0.1},         {"M2K", 5, 0.1},
    {"EMD", 100, 0.1},         {"NKD", 5, 5},             {"VX", 1000, 0.05},       {"CL", 1000, 0.01},
    {"MCL", 100, 0.01},        {"QM", 500, 0.025},        {"BZ", 1000, 0.01},       {"NG", 10000, 0.001},
    {"QG", 2500, 0.005},       {"MNG", 1000, 0.001},      {"RB", 42000, 0.0001},    {"HO", 42000, 0.0001},
    {"GC", 100, 0.1},          {"MGC", 10, 0.1},          {"SI", 5000, 0.005},      {"SIL", 1000, 0.005},
    {"HG", 25000, 0.0005},     {"MHG", 2500, 0.0005},     {"PL", 50, 0.1},          {"PA", 100, 0.5},
    {"ZB", 1000, 0.03125},     {"UB", 1000, 0.03125},     {"ZN", 1000, 0.015625},   {"TN", 1000, 0.015625},
    {"ZF", 1000, 0.0078125},   {"ZT", 2000, 0.00390625},  {"ZC", 50, 0.25},         {"ZS", 50, 0.25},
    {"ZW", 50, 0.25},          {"KE", 50, 0.25},          {"ZM", 100, 0.1},         {"ZL", 600, 0.01},
    {"LE", 400, 0.025},        {"HE", 400, 0.025},        {"GF", 500, 0.025},       {"6E", 125000, 0.00005},
    {"M6E", 12500, 0.0001},    {"6B", 62500, 0.0001},     {"M6B", 6250, 0.0001},    {"6J", 12500000, 0.0000005},
    {"6A", 100000, 0.00005},   {"M6A", 10000, 0.0001},    {"6C", 100000, 0.00005},  {"6S", 125000, 0.00005},
    {"6N", 100000, 0.00005},   {"6M", 500000, 0.00001},   {"BTC", 5, 5},            {"MBT", 0.1, 5},
    {"ETH", 50, 0.5},          {"MET", 0.1, 0.5},         {"FDAX", 25, 0.5},        {"FDXM", 5, 1},
    {"FDXS", 1, 1},            {"FESX", 10, 1},           {"FGBL", 1000, 0.01},
}};

// Bare, these name the coin rather than its futures contract.
constexpr std::string_view kCryptoRoots[] = {"BTC", "MBT", "ETH", "MET"};

constexpr std::string_view kQuoteCodes[] = {"USD", "EUR", "GBP", "JPY", "CHF", "AUD", "NZD",
                                            "CAD", "SEK", "NOK", "DKK", "SGD", "HKD", "ZAR",
                                            "MXN", "TRY", "PLN", "CNH", "HUF", "CZK"};
// Metals count only as the first half of a pair: XAUUSD matches, USDXAU does not.
constexpr std::string_view kMetalCodes[] = {"XAU", "XAG", "XPT", "XPD"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_month_code(char c) { return std::string_view("FGHJKMNQUVXZ").find(c) != std::string_view::npos; }

bool is_crypto_root(std::string_view s) {
  for (auto c : kCryptoRoots)
    if (s == c) return true;
  return false;
}

bool is_quote_code(std::string_view s) {
  for (auto c : kQuoteCodes)
    if (s == c) return true;
  return false;
}

bool is_base_code(std::string_view s) {
  if (is_quote_code(s)) return true;
  for (auto c : kMetalCodes)
    if (s == c) return true;
  return false;
}

const Contract* contract_of_root(std::string_view root) {
  for (const auto& c : kContracts)
    if (c.root == root) return &c;
  return nullptr;
}

std::string_view without_leading_slashes(std::string_view s) {
  while (s.starts_with('/')) s.remove_prefix(1);
  return s;
}

std::size_t trailing_digits(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[s.size() - 1 - n])) ++n;
  return n;
}

}  // namespace

bool is_continuous_symbol(std::string_view symbol) {
  std::string_view t = text::trim(symbol);
  if (auto colon = t.rfind(':'); colon != std::string_view::npos) t.remove_prefix(colon + 1);
  if (!t.ends_with('!')) return false;
  while (t.ends_with('!')) t.remove_suffix(1);
  // NQ! has no digit before the mark and a lone ! leaves nothing, so neither counts.
  return !t.empty() && is_digit(t.back());
}

std::string strip_contract_month(std::string_view text) {
  std::string_view t = text::trim(text);
  std::size_t n = trailing_digits(t);
  // The size test keeps at least one character ahead of the month code, which is why Z4 stays
  // whole.
  if ((n == 1 || n == 2) && t.size() >= n + 2 && is_month_code(t[t.size() - n - 1]))
    return std::string(t.substr(0, t.size() - n - 1));
  return std::string(t);
}

std::string futures_root(std::string_view symbol) {
  std::string t = text::ascii_upper(without_leading_slashes(text::trim(symbol)));
  // This must come before the cut at ":" below, which would keep the exchange of CME_MINI:NQ1!
  // instead of the contract. Digits go only from the end, so M2K1! still gives M2K.
  if (is_continuous_symbol(t)) {
    if (auto colon = t.rfind(':'); colon != std::string::npos) t.erase(0, colon + 1);
    while (t.ends_with('!')) t.pop_back();
    while (!t.empty() && is_digit(t.back())) t.pop_back();
  }
  if (auto cut = t.find_first_of(" .:"); cut != std::string::npos) t.resize(cut);
  // Drops the century so that strip_contract_month, which takes one or two digits, can finish:
  // ESZ2024 becomes ESZ24, then ES.
  if (trailing_digits(t) == 4) t.erase(t.size() - 4, 2);
  return strip_contract_month(t);
}

std::optional<Contract> find_contract(std::string_view symbol) {
  std::string root = futures_root(symbol);
  std::string_view rest = without_leading_slashes(text::trim(symbol));
  // Bare means that nothing but outer space and leading slashes was removed, so /BTC is still the
  // coin while BTC1! goes on to the table.
  bool bare = text::ascii_iequals(rest, root);
  if (bare && rest.size() == 3 && is_crypto_root(root)) return std::nullopt;
  if (const auto* c = contract_of_root(root)) return *c;
  return std::nullopt;
}

std::optional<std::string_view> instrument_unit(std::string_view symbol) {
  std::string t = text::ascii_upper(text::trim(symbol));
  // The first six characters, separators skipped, decide the pair: EUR/USD and EURUSD.x both give
  // EURUSD. Anything after them is ignored.
  std::string letters;
  for (char c : t) {
    if (letters.size() == 6) break;
    if (c == ' ' || c == '-' || c == '.' || c == '/' || c == '_') continue;
    letters += c;
  }
  if (letters.size() == 6 && std::all_of(letters.begin(), letters.end(), is_letter) &&
      is_base_code(std::string_view(letters).substr(0, 3)) && is_quote_code(std::string_view(letters).substr(3)))
    return "lot";
  // A space alone proves nothing, so the root must also be in the table: ES 03-25 passes, ABC DEF
  // does not.
  if ((t.find(' ') != std::string::npos || is_continuous_symbol(t)) && find_contract(t)) return "contract";
  // No table lookup here: a month code and year are enough, so ABCZ4 counts as a contract although
  // its root is unknown.
  if (strip_contract_month(t) != t) return "contract";
  if (contract_of_root(t) && !is_crypto_root(t)) return "contract";
  return std::nullopt;
}

Result<std::string> check_contract_root(std::string_view key) {
  std::string_view rest = without_leading_slashes(text::trim(key));
  std::string root = futures_root(rest);
  bool plain = std::all_of(rest.begin(), rest.end(), [](char c) { return is_letter(c) || is_digit(c); });
  // The checks apply to the key before it is shortened: ESZ4 passes and returns ES, ES 03-25 fails
  // on its space and hyphen. An empty key passes the character test, so the empty root is what
  // refuses it. The root need not be in the table.
  if (rest.size() > 12 || !plain || root.empty())
    return invalid("\"" + std::string(key) + "\" is not a contract symbol, for example NQ");
  return root;
}

std::string normalize_contract_symbol(std::string_view symbol) {
  std::string_view t = text::trim(symbol);
  // nqh25 becomes NQ, while eurusd is a lot and keeps its spelling.
  if (instrument_unit(t) == std::optional<std::string_view>("contract")) return futures_root(t);
  return std::string(t);
}

}  // namespace quillmark::core
