// Text decoding of an uploaded file, and the file reader's choice by name, on arbitrary
// bytes: the decoded text is always valid UTF-8, and a file named .csv is always read or
// refused as a PDF, never failed.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "core/import/readers/source.h"
#include "core/text.h"

namespace import = quillmark::core::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::as_bytes(std::span(data, size));
  std::string text = import::decode_import_text(bytes);
  if (quillmark::core::text::replace_invalid_utf8(text)) std::abort();  // ill-formed text came out
  auto source = import::read_import_source("upload.csv", bytes, std::nullopt);
  if (!source) std::abort();
  if (const auto* table = std::get_if<import::SourceTable>(&*source)) {
    if (table->csv_text != text) std::abort();
  }
  auto html = import::read_import_source("report.html", bytes, std::nullopt);
  (void)html;
  return 0;
}
