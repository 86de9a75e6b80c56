// The strict Base64 decoder on arbitrary bytes: it must answer every text (no crash, no
// sanitizer report), and a text it accepts must be exactly the standard encoding of what
// it decoded (no second spelling of the same bytes gets through).
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = quillmark::core::base64_decode(text);
  if (!bytes) return 0;
  std::string again(sodium_base64_ENCODED_LEN(bytes->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                    sodium_base64_VARIANT_ORIGINAL);
  again.resize(std::strlen(again.c_str()));
  if (again != text) std::abort();
  return 0;
}
