// A request's JSON text read as the shells read it: a string member long enough to be read
// apart from the payload must give what the JSON reader gives for the whole text, the same
// value (once the long texts are put back) or the same failure. Every "@" of the input
// stands for 64 KiB of letters, so the fuzzer can place long strings anywhere.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/json.hpp>

#include "core/error.h"
#include "core/json.h"
#include "desktop/request.h"

namespace desktop = quillmark::desktop;
namespace json = quillmark::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kLong(std::size_t{64} << 10, 'x');
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '@') text += kLong;
    else text += static_cast<char>(data[i]);
  }
  std::string failure;
  auto request = desktop::Request::from_json_text("import_preview", text, [&](desktop::ReplyMessage m) {
    failure = std::move(m.text);
  });
  auto whole = json::parse_text(text);
  if (!whole) {
    if (request || failure != quillmark::core::describe_error(quillmark::core::CoreError::json(whole.error().text())))
      std::abort();
    return 0;
  }
  if (!request) std::abort();
  request->restore_long_texts();
  if (request->json() != *whole) std::abort();
  return 0;
}
