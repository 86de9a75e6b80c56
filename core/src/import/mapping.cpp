/*
 * Decides which column of a file feeds which field. column_mapping_in_effect takes the caller's
 * mapping or builds one with auto_map_columns, then validates it against the number of headers.
 * Automatic mapping rests on alias_columns, which matches normalised headers to the alias table in
 * passes from strict to loose; the result then becomes either a ten-field trades mapping or a
 * fills mapping marked by its "mode". Mappings are JSON objects holding zero-based column indexes,
 * with null for no column, and mapped_column reads them back.
 */
#include "core/import/mapping.h"

#include <boost/json.hpp>


#include "core/import/csv_table.h"
#include "core/import/dates.h"
#include "core/text.h"

namespace quillmark::core::import {

namespace {

using namespace std::string_view_literals;

// The order of fields and of names matters: a field takes its earliest name found, and
// fields earlier in the table choose first.
constexpr std::string_view kDateNames[] = {"date",       "date/time",   "datetime",   "open time", "time",
                                           "close time", "trade date",  "filled time", "timestamp", "open date",
                                           "close date", "entry time",  "exit time"};
constexpr std::string_view kSymbolNames[] = {"symbol", "ticker",        "instrument", "contract", "market",
                                             "pair",   "currency pair", "asset",      "security", "item"};
constexpr std::string_view kSideNames[] = {"side",       "type",          "direction",  "action",
                                           "buy/sell",   "trade type",    "operation",  "position type",
                                           "order type", "market pos.",   "market position", "b/s"};
constexpr std::string_view kLotsNames[] = {"lots",  "qty",    "quantity",      "size",       "volume",   "shares",
                                           "units", "amount", "position size", "trade size", "contracts"};
constexpr std::string_view kEntryNames[] = {"entry",       "entry price",     "open price",
                                            "open",        "fill price",      "avg price",
                                            "trade price", "execution price", "avg fill price"};
constexpr std::string_view kExitNames[] = {"exit", "exit price", "close price", "close", "closing price",
                                           "avg exit price"};
// Commission and swap are listed here too, so a file without a Fees column gives its Commission
// column to fees, and its Swap column only if it has none of the names before that.
constexpr std::string_view kFeesNames[] = {"fees", "commission", "fee", "swap", "charges", "cost",
                                           "transaction cost"};
// Name order beats column order: with both Profit and Net P&L in a file, Net P&L is taken even
// when Profit stands further left.
constexpr std::string_view kNetPnlNames[] = {"net p&l",    "net pnl",      "pnl",          "p&l",       "profit",
                                             "net profit", "realized p&l", "realized pnl", "gain/loss", "result",
                                             "return",     "closed p&l",   "realized profit"};
constexpr std::string_view kStopNames[] = {"s/l", "sl", "stop loss", "stop"};
constexpr std::string_view kTargetNames[] = {"t/p", "tp", "take profit", "target"};

constexpr FieldAliases kAliasTable[] = {
    {"date", kDateNames},   {"symbol", kSymbolNames}, {"side", kSideNames},     {"lots", kLotsNames},
    {"entry", kEntryNames}, {"exit", kExitNames},     {"fees", kFeesNames},     {"netPnl", kNetPnlNames},
    {"initialStop", kStopNames}, {"target", kTargetNames},
};
// Positions in kAliasTable. Moving or adding rows there means changing these, the plain 0 to 3 in
// auto_map_columns and the size 10 used for the arrays and loops.
constexpr std::size_t kEntry = 4;
constexpr std::size_t kExit = 5;

// Names of the fills-mode fields that the alias table has no entry for.
constexpr std::string_view kPriceNames[] = {"Price",     "Fill Price", "Avg Fill Price", "Avg Price",
                                            "Execution Price", "Exec Price", "Trade Price"};
// The bare "ID" comes last, so a more specific header such as Deal ID is preferred wherever it
// stands.
constexpr std::string_view kFillIdNames[] = {"Fill ID", "Execution ID", "Exec ID", "Deal", "Deal ID", "ID"};
constexpr std::string_view kCommissionNames[] = {"Commission", "Commissions", "Comm"};
constexpr std::string_view kAccountNames[] = {"Account", "Account ID", "Account Name"};

std::vector<std::string> normalize_all(const std::vector<std::string>& headers) {
  std::vector<std::string> out;
  out.reserve(headers.size());
  for (const auto& h : headers) out.push_back(normalize_header(h));
  return out;
}

// The leftmost header equal (normalised) to the first of `names` that any header equals.
std::optional<std::size_t> first_normalised_match(const std::vector<std::string>& normalised,
                                                  std::span<const std::string_view> names) {
  for (auto name : names) {
    std::string n = normalize_header(name);
    for (std::size_t i = 0; i < normalised.size(); ++i)
      if (normalised[i] == n) return i;
  }
  return std::nullopt;
}

// Null records that no column was found. Validation accepts it, and mapped_column reads it as
// unset.
boost::json::value column_value(std::optional<std::size_t> column) {
  if (!column) return nullptr;
  return static_cast<std::int64_t>(*column);
}

// Boost.JSON keeps signed and unsigned integers as separate kinds, so both are tested. A number
// written as 2.0 is held as a double and refused.
bool is_column_index(const boost::json::value& v, std::size_t header_count) {
  if (auto* i = v.if_int64()) return *i >= 0 && static_cast<std::uint64_t>(*i) < header_count;
  if (auto* u = v.if_uint64()) return *u < header_count;
  return false;
}

}  // namespace

std::span<const FieldAliases> column_alias_table() { return kAliasTable; }

// Gives the names as written in the table, whereas field_aliases gives them normalised.
boost::json::object column_alias_patterns() {
  boost::json::object out;
  for (const auto& f : kAliasTable) {
    boost::json::array names;
    for (auto n : f.names) names.emplace_back(n);
    out.emplace(f.field, std::move(names));
  }
  return out;
}

// An unknown field gives an empty list.
std::vector<std::string> field_aliases(std::string_view field) {
  std::vector<std::string> out;
  for (const auto& f : kAliasTable) {
    if (f.field != field) continue;
    for (auto n : f.names) out.push_back(normalize_header(n));
  }
  return out;
}

// The result follows the order of the alias table. Aliases go through the same normalisation as
// the headers, so both sides are compared in one form.
std::array<std::optional<std::size_t>, 10> alias_columns(const std::vector<std::string>& headers) {
  std::vector<std::string> normalised = normalize_all(headers);
  std::array<std::vector<std::string>, 10> names;
  for (std::size_t f = 0; f < 10; ++f)
    for (auto n : kAliasTable[f].names) names[f].push_back(normalize_header(n));

  std::array<std::optional<std::size_t>, 10> found;
  std::vector<bool> used(headers.size(), false);
  // First pass, equality only. A column is marked used once taken, so a later field can't claim
  // it; that is why the order of the table decides conflicts.
  for (std::size_t f = 0; f < 10; ++f) {
    for (const auto& name : names[f]) {
      for (std::size_t c = 0; c < normalised.size(); ++c) {
        if (!used[c] && normalised[c] == name) {
          found[f] = c;
          used[c] = true;
          break;
        }
      }
      if (found[f]) break;
    }
  }

  // Marks headers that equal an alias of any field, taken or not, to keep them out of the looser
  // pass. With Open Time and Close Time, the date takes Open Time; without this mark, the exit
  // alias "close" would be found inside "close time" and a time column would be read as the exit
  // price.
  std::vector<bool> exact(headers.size(), false);
  for (std::size_t c = 0; c < normalised.size(); ++c)
    for (const auto& list : names)
      for (const auto& name : list) exact[c] = exact[c] || normalised[c] == name;

  // Second pass, for fields still open: the alias may be part of a longer header, so Quantity
  // Filled serves as lots through "quantity".
  for (std::size_t f = 0; f < 10; ++f) {
    if (found[f]) continue;
    for (const auto& name : names[f]) {
      // Short aliases are too likely to turn up inside unrelated words: "sl" would claim a
      // Slippage column as the stop.
      if (name.size() < 4) continue;
      for (std::size_t c = 0; c < normalised.size(); ++c) {
        if (!used[c] && !exact[c] && normalised[c].find(name) != std::string::npos) {
          found[f] = c;
          used[c] = true;
          break;
        }
      }
      if (found[f]) break;
    }
  }

  // Some files head both price columns just Price. The left one becomes the entry and the next the
  // exit, but only if neither was found otherwise. A single Price column is left alone here, which
  // lets auto_map_columns use it as a fill price.
  if (!found[kEntry] && !found[kExit]) {
    std::vector<std::size_t> prices;
    for (std::size_t c = 0; c < normalised.size(); ++c)
      if (normalised[c] == "price") prices.push_back(c);
    if (prices.size() >= 2) {
      found[kEntry] = prices[0];
      found[kExit] = prices[1];
    }
  }
  return found;
}

// Gives the trades shape even for a file that auto_map_columns would treat as fills.
boost::json::object map_columns_by_alias(const std::vector<std::string>& headers) {
  auto found = alias_columns(headers);
  boost::json::object out;
  for (std::size_t f = 0; f < 10; ++f) out.emplace(kAliasTable[f].field, column_value(found[f]));
  return out;
}

boost::json::object auto_map_columns(const std::vector<std::string>& headers) {
  auto found = alias_columns(headers);
  auto trade_mode = [&] {
    boost::json::object out;
    for (std::size_t f = 0; f < 10; ++f) out.emplace(kAliasTable[f].field, column_value(found[f]));
    return out;
  };
  // An exit time or exit price column means a row describes a whole trade, so fills mode is ruled
  // out before the price is looked at.
  if (find_header(headers, kExitTimeNames) || found[kExit]) return trade_mode();

  std::vector<std::string> normalised = normalize_all(headers);
  std::optional<std::size_t> price = first_normalised_match(normalised, kPriceNames);
  // The price names are tried first, then whatever column the alias passes chose as the entry,
  // which may be a partial match.
  if (!price) price = found[kEntry];
  auto date = found[0], symbol = found[1], side = found[2], lots = found[3];
  // Fills mode needs all five columns. Time, Symbol, Side, Qty and Price with no exit column map
  // to 0 through 4 in fills mode; without Side the same file falls back to a trades mapping.
  if (!date || !symbol || !side || !lots || !price) return trade_mode();

  auto optional_field = [&](std::span<const std::string_view> names) -> boost::json::value {
    auto c = first_normalised_match(normalised, names);
    // A column already serving a required field is not reused, so the optional field becomes null.
    if (!c || c == date || c == symbol || c == side || c == lots || c == price) return nullptr;
    return static_cast<std::int64_t>(*c);
  };
  boost::json::object out;
  out.emplace("mode", "fills");
  out.emplace("date", column_value(date));
  out.emplace("symbol", column_value(symbol));
  out.emplace("side", column_value(side));
  out.emplace("lots", column_value(lots));
  out.emplace("price", column_value(price));
  out.emplace("fillId", optional_field(kFillIdNames));
  out.emplace("commission", optional_field(kCommissionNames));
  out.emplace("account", optional_field(kAccountNames));
  return out;
}

std::optional<std::size_t> find_header(const std::vector<std::string>& headers,
                                       std::span<const std::string_view> names) {
  // Column order decides here, while name order decides in first_normalised_match. For headers
  // Fees, Fee and names "Fee", "Fees" this gives column 0, the other column 1. Headers are only
  // trimmed and compared in any ASCII case, not normalised.
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::string_view h = text::trim(headers[i]);
    for (auto name : names)
      if (text::ascii_iequals(h, name)) return i;
  }
  return std::nullopt;
}

// An object holding nothing but "manual" or "format" names no columns, so automatic mapping still
// runs. A value that isn't an object counts as given, so that validation can refuse it. An empty
// object counts too, and leaves the fields unmapped.
bool is_given_column_mapping(const boost::json::value& mapping) {
  auto* obj = mapping.if_object();
  if (!obj || obj->empty()) return true;
  for (const auto& kv : *obj)
    if (kv.key() != "manual" && kv.key() != "format") return true;
  return false;
}

// Keys other than the four named ones are taken as column fields, even unknown ones, and must hold
// null or an index below header_count. With 5 headers, 4 passes and 5 fails.
Status validate_column_mapping(const boost::json::value& mapping, std::size_t header_count) {
  auto* obj = mapping.if_object();
  if (!obj) return invalid("Column mapping must be an object");
  for (const auto& kv : *obj) {
    std::string_view key = kv.key();
    const auto& v = kv.value();
    if (key == "mode") {
      if (!v.is_null() && !(v.is_string() && v.get_string() == "fills")) return invalid("Import mode must be \"fills\"");
    } else if (key == "dateOrder") {
      if (!v.is_null() && !(v.is_string() && (v.get_string() == "mdy" || v.get_string() == "dmy")))
        return invalid("Date order must be \"mdy\" or \"dmy\"");
    } else if (key == "manual" || key == "format") {
      continue;
    } else if (!v.is_null() && !is_column_index(v, header_count)) {
      return invalid("Column mapping index out of range");
    }
  }
  return {};
}

Result<boost::json::object> column_mapping_in_effect(const boost::json::value* given,
                                                    const std::vector<std::string>& headers, bool manual) {
  boost::json::value mapping;
  if (given && is_given_column_mapping(*given)) mapping = *given;
  else mapping = auto_map_columns(headers);
  // Set before validation, which accepts the key. A false argument doesn't remove a "manual" entry
  // the given mapping already has.
  if (manual) {
    if (auto* obj = mapping.if_object()) (*obj)["manual"] = true;
  }
  if (auto ok = validate_column_mapping(mapping, headers.size()); !ok) return fail(std::move(ok.error()));
  // Validation has refused non-objects by now, so get_object can't fail here.
  return std::move(mapping.get_object());
}

// A missing or null "mode" means a trades mapping.
bool is_fills_mapping(const boost::json::object& mapping) {
  auto it = mapping.find("mode");
  return it != mapping.end() && it->value().is_string() && it->value().get_string() == "fills";
}

// A missing key, null, a negative number or another kind of value reads as unset. No upper bound
// is applied, since the header count isn't known here; that check belongs to
// validate_column_mapping.
std::optional<std::size_t> mapped_column(const boost::json::object& mapping, std::string_view key) {
  auto it = mapping.find(key);
  if (it == mapping.end()) return std::nullopt;
  if (auto* i = it->value().if_int64(); i && *i >= 0) return static_cast<std::size_t>(*i);
  if (auto* u = it->value().if_uint64()) return static_cast<std::size_t>(*u);
  return std::nullopt;
}

}  // namespace quillmark::core::import
