// A stored preview and a stored list of fills on arbitrary text: read, never a crash, a
// hang or a sanitizer report. The record as written is read in a quick pass of its own and
// any other text by the general reader; the two agree: the same text with a space after it
// (which only the general reader takes) reads to the same record, or fails as well.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/json.hpp>

#include "core/import/fill.h"
#include "core/import/preview_record.h"
#include "core/json.h"

namespace import = quillmark::core::import;
namespace json = quillmark::core::json;

namespace {

bool same(const import::Staged& a, const import::Staged& b) {
  return a.trades == b.trades && a.fills == b.fills && json::to_string(a.mapping.get()) == json::to_string(b.mapping.get()) &&
         a.headers == b.headers && a.broker == b.broker && a.broker_zone == b.broker_zone && a.zone_fixed == b.zone_fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto quick = import::staged_from_json_text(text);
  auto general = import::staged_from_json_text(text + " ");
  if (quick.has_value() != general.has_value()) std::abort();
  if (quick) {
    if (!same(*quick, *general)) std::abort();
    // Written again and read back, the record is the same and its text the same.
    std::string written = import::staged_to_json_text(*quick);
    auto back = import::staged_from_json_text(written);
    if (!back || import::staged_to_json_text(*back) != written) std::abort();
  }
  auto fills = import::fills_from_json_text(text);
  auto fills_general = import::fills_from_json_text(" " + text);
  if (fills.has_value() != fills_general.has_value()) std::abort();
  if (fills && *fills != *fills_general) std::abort();
  return 0;
}
