#include "core/import/fill.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"

namespace quillmark::core::import {

namespace {

void number(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

void optional_number(json::Writer& out, const std::optional<double>& v) {
  if (v) number(out, *v);
  else out.null();
}

}  // namespace

void write_fill(json::Writer& out, const Fill& f) {
  out.begin_object();
  out.key("id").string(f.id);
  out.key("key").string(f.key);
  out.key("time").string(f.time);
  out.key("symbol").string(f.symbol);
  out.key("account").string(f.account);
  out.key("buy").boolean(f.buy);
  out.key("qty");
  number(out, f.qty);
  out.key("price");
  number(out, f.price);
  out.key("commission");
  optional_number(out, f.commission);
  out.key("fees");
  optional_number(out, f.fees);
  out.key("swap");
  optional_number(out, f.swap);
  out.key("profit");
  optional_number(out, f.profit);
  out.key("direction").string(f.direction);
  out.key("label").string(f.label);
  out.key("fillQty");
  number(out, f.fill_qty);
  if (f.stop) {
    out.key("stop");
    number(out, *f.stop);
  }
  if (f.target) {
    out.key("target");
    number(out, *f.target);
  }
  out.end_object();
}

void write_fills(json::Writer& out, const std::vector<Fill>& fills) {
  out.begin_array();
  for (const auto& f : fills) write_fill(out, f);
  out.end_array();
}

std::string fills_to_json_text(const std::vector<Fill>& fills) {
  std::string text;
  json::Writer out(text);
  write_fills(out, fills);
  return text;
}

void drop_fills_by_key(std::vector<Fill>& fills, const std::set<std::string, std::less<>>& keys) {
  if (keys.empty()) return;
  std::erase_if(fills, [&](const Fill& f) { return keys.contains(f.key); });
}

}  // namespace quillmark::core::import
