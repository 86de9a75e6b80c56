// Fills: one execution as read from a broker file (a buy or a sell of a quantity of one
// symbol at one price and time). Broker formats of executions and the column-mapped
// reading of a fills file produce them; trade building matches them into trades; fills
// that do not yet close a position wait between imports, and the fills of a preview wait
// for its commit. In both places a list of fills is stored as JSON text, written and read
// only here.
#pragma once

#include <boost/json/fwd.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core {
namespace json {
class Writer;
class RecordVisitor;
}  // namespace json

namespace import {

struct Fill {
  std::string id;    // the platform's execution, deal or order id; "" when none
  std::string key;   // identity across imports: id, else fill_signature
  std::string time;  // normalised date and time in the file's own clock
  std::string symbol;
  std::string account;  // "" when the file names none
  bool buy = false;
  double qty = 0;  // positive
  double price = 0;
  std::optional<double> commission;
  std::optional<double> fees;
  std::optional<double> swap;
  std::optional<double> profit;
  std::string direction;  // "in", "out", "in/out" or ""
  std::string label;      // "Row {n}"
  double fill_qty = 0;    // the whole execution's quantity as the file gave it
  std::optional<double> stop;    // protective stop price, set on an opening fill
  std::optional<double> target;  // target price, likewise
  // The account a file of several accounts names for the fill (a copy-trading export):
  // positions of two such accounts never net, though their trades land in one journal
  // account. "" when the file names none.
  std::string file_account;

  bool operator==(const Fill&) const = default;
};

// The identity of a fill without an id: "time|SYMBOL|B or S|qty|price", time and symbol
// trimmed, the symbol's ASCII letters upper-cased, numbers as plain decimals
// ("2024-03-04 09:30|ES|B|2|5012.25").
std::string fill_signature(const Fill& fill);

// One fill as a compact JSON object of its keys in order; the four stated amounts always
// (null when empty), stop, target and fileAccount only when set; a number that is not
// finite as null.
void write_fill(json::Writer& out, const Fill& fill);
// A list as one JSON array.
void write_fills(json::Writer& out, const std::vector<Fill>& fills);
std::string fills_to_json_text(const std::vector<Fill>& fills);

// Reads a stored list of fills. Each element is an object (keys matched exactly, unknown
// keys skipped, missing keys at their defaults, a key given twice refused with "duplicate
// field `{}`") or an array of up to eighteen values in key order. Fails with the
// invalid-data kind and the reader's message and position.
Result<std::vector<Fill>> fills_from_json_text(std::string_view text);
// The same reader for a record that holds a list of fills; each fill read is appended to
// `out`.
std::unique_ptr<json::RecordVisitor> fill_list_reader(std::vector<Fill>& out);

// Keeps the file's account names only when the fills name two or more: a file of one
// account nets as before and goes on with the positions of earlier files that named none.
void keep_several_file_accounts(std::vector<Fill>& fills);

// Removes, in place, every fill whose key is in `keys`; the others keep their order.
void drop_fills_by_key(std::vector<Fill>& fills, const std::set<std::string, std::less<>>& keys);

}  // namespace import
}  // namespace quillmark::core
