// The backup archive reader on arbitrary bytes: it must answer every file (no crash, no
// sanitizer report, no runaway memory), list each name once, and never hand a sink more
// than the cap it was given, however the archive declares its sizes.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/backup/zip_reader.h"

using quillmark::core::Status;
using quillmark::core::backup::ZipReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = ZipReader::open({reinterpret_cast<const std::byte*>(data), size});
  if (!reader) return 0;
  const auto& names = reader->names();
  if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) std::abort();
  // Small caps, different per entry, so the declared-size check and the counted stop both
  // get their turn.
  static constexpr std::uint64_t kCaps[] = {0, 1, 100, 4096, 1 << 20};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t cap = kCaps[i % 5];
    std::uint64_t seen = 0;
    auto longer = reader->read(i, cap, [&](std::string_view piece) -> Status {
      seen += piece.size();
      return {};
    });
    if (seen > cap) std::abort();
  }
  return 0;
}
