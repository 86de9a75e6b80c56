/*
 * Holds the two fixed lists of importable fields, one for trades and one for fills, and turns them
 * into the JSON catalogue together with the column alias patterns.
 */
#include "core/import/fields.h"

#include <boost/json.hpp>

#include "core/import/mapping.h"

namespace quillmark::core::import {

namespace {

// The order here is the order of the JSON list.
constexpr ImportField kTradeFields[] = {
    {"date", "Date / Time", true},   {"symbol", "Symbol", true},     {"side", "Side", true},
    {"lots", "Lots / Qty", false},   {"entry", "Entry Price", true}, {"exit", "Exit Price", true},
    {"fees", "Fees", false},         {"netPnl", "Net P&L", false},   {"initialStop", "Stop", false},
    {"target", "Target", false},
};

// A fill is one execution, so a single price replaces entry and exit, and the quantity, optional
// for trades, is required.
constexpr ImportField kFillFields[] = {
    {"date", "Time", true},          {"symbol", "Symbol", true},         {"side", "Side (buy / sell)", true},
    {"lots", "Quantity", true},      {"price", "Price", true},           {"fillId", "Fill / order ID", false},
    {"commission", "Commission", false}, {"account", "Account", false},
};

}  // namespace

// The spans view constant arrays that live as long as the program, so callers may keep them.
std::span<const ImportField> trade_import_fields() { return kTradeFields; }
std::span<const ImportField> fill_import_fields() { return kFillFields; }

boost::json::array import_field_lists(std::span<const ImportField> fields) {
  boost::json::array out;
  out.reserve(fields.size());
  for (const auto& f : fields) out.push_back(boost::json::object{{"key", f.key}, {"label", f.label}, {"required", f.required}});
  return out;
}

// Both lists pass through import_field_lists, so their entries have the same shape.
boost::json::object import_field_catalogue() {
  boost::json::object out;
  out.emplace("fields", import_field_lists(kTradeFields));
  out.emplace("fillFields", import_field_lists(kFillFields));
  out.emplace("patterns", column_alias_patterns());
  return out;
}

}  // namespace quillmark::core::import
