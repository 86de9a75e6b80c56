/*
 * Turns one order row into either a fill or a single warning, stopping at the first check that
 * fails. The caller passes the same OrderFills for each row, so fills, placing times and warnings
 * build up side by side over the file.
 */
#include "core/import/brokers/order_fill.h"

#include <cmath>

#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/text.h"

namespace quillmark::core::import {

void add_order_fill(const OrderRow& row, OrderFills& out) {
  auto warn = [&](std::string message) { out.warnings.push_back({row.label, std::move(message)}); };
  if (!text::ascii_iequals(row.status, "filled"))
    return warn("Order not filled (" + std::string(row.status.empty() ? "no status" : row.status) + ")");
  if (!row.buy) return warn("No buy or sell");
  auto qty = parse_number(row.quantity);
  auto price = parse_number(row.price);
  if (!qty || !(*qty > 0) || !price) return warn(std::string(row.unreadable_quantity));
  auto time = parse_import_datetime(row.time, row.day_first);
  if (!time.has_time || !row.has_symbol) return warn("No symbol or readable time");
  auto placed_time = parse_import_datetime(row.placed, row.day_first);
  // Pushed after the last check that can leave the row out, so placed[i] always belongs to
  // fills[i]; an unknown time still takes its slot as an empty string.
  out.placed.push_back(placed_time.has_time ? std::move(placed_time.text) : std::string());

  Fill f;
  f.id = row.id;
  f.time = std::move(time.text);
  f.symbol = row.symbol;
  f.buy = *row.buy;
  f.qty = *qty;
  f.fill_qty = *qty;
  f.price = *price;
  if (row.commission)
    if (auto c = parse_number(*row.commission)) f.commission = std::abs(*c);
  f.label = row.label;
  f.file_account = row.file_account;
  f.key = f.id.empty() ? fill_signature(f) : f.id;
  out.fills.push_back(std::move(f));
}

}  // namespace quillmark::core::import
