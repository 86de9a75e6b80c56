// Reading a file the trader chose (an image, a backup archive, a statement) whole into
// memory, with a limit on its size, so that no chosen file can exhaust the memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace quillmark::core {

// Why read_limited failed: the file is larger than the limit, or the system refused
// (os_error is then the errno value, for os_error_text).
struct LimitedReadError {
  bool too_large = false;
  int os_error = 0;
  bool operator==(const LimitedReadError&) const = default;
};

// Whether a symbolic link at the path itself is read through or refused (ELOOP). Links in
// the folders above it are followed either way.
enum class LinkRule { follow, refuse };

// The bytes of the file at `path` when it holds at most `max_bytes`. The size is checked
// before reading and again while reading, so a file that grows meanwhile is held to the
// same limit. Follows a link unless told not to; a folder fails with the system's error.
std::expected<std::vector<std::uint8_t>, LimitedReadError> read_limited(const std::filesystem::path& path,
                                                                         std::uintmax_t max_bytes,
                                                                         LinkRule links = LinkRule::follow);

}  // namespace quillmark::core
