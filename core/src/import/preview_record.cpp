#include "core/import/preview_record.h"

#include "core/import/staged_row.h"

namespace quillmark::core::import {

void write_staged(json::Writer& out, const Staged& staged) {
  out.begin_object();
  out.key("trades");
  write_stored_rows(out, staged.trades);
  out.key("fills");
  write_fills(out, staged.fills);
  out.key("mapping");
  staged.mapping.write(out);
  out.key("headers").begin_array();
  for (const auto& h : staged.headers) out.string(h);
  out.end_array();
  out.key("broker").string(staged.broker);
  out.key("broker_zone").string(staged.broker_zone);
  out.key("zone_fixed").boolean(staged.zone_fixed);
  out.end_object();
}

std::string staged_to_json_text(const Staged& staged) {
  std::string text;
  json::Writer out(text);
  write_staged(out, staged);
  return text;
}

}  // namespace quillmark::core::import
