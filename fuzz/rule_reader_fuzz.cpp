// The account rule reader on arbitrary bytes: every text gets a rule or an error, and a
// rule it accepts, written back as its stored definition, reads again to the same text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/rules/json_forms.h"

namespace core = quillmark::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rule = core::rule_from_json(text);
  if (!rule) return 0;
  // A number beyond a double's range is written as null, which does not read back.
  if (!std::isfinite(rule->limit) || !std::isfinite(rule->buffer)) return 0;
  std::string written = core::rule_to_json(*rule);
  auto again = core::rule_from_json(written);
  if (!again) std::abort();
  if (core::rule_to_json(*again) != written) std::abort();
  return 0;
}
