// The JSON reader on arbitrary bytes: it must answer every text with a value or an error
// (no crash, no hang, no sanitizer report), and what it accepts must survive being
// written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "core/json.h"

namespace json = quillmark::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;
  std::string written = json::to_string(*value);
  auto again = json::parse(written);
  if (!again) std::abort();  // the writer produced text the reader refuses
  if (json::to_string(*again) != written) std::abort();
  return 0;
}
