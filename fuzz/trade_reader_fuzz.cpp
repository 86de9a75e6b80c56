// The trade reader on arbitrary bytes: every text gets a trade or an error, and a trade it
// accepts, written back in the trade form, reads again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/model.h"

namespace core = quillmark::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto trade = core::trade_from_json_text(text);
  if (!trade) return 0;
  std::string written = core::trade_to_json_text(*trade);
  auto again = core::trade_from_json_text(written);
  if (!again) std::abort();
  if (core::trade_to_json_text(*again) != written) std::abort();
  return 0;
}
