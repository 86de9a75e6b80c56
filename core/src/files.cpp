/*
 * Reads a file whole into memory under a byte limit. One descriptor serves the checks and the
 * reads, so both concern the same file even if the path is replaced meanwhile.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillmark::core {

namespace {

// Closes the descriptor when the read ends, however it ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::unexpected<LimitedReadError> system_error(int err) { return std::unexpected(LimitedReadError{false, err}); }
std::unexpected<LimitedReadError> too_large() { return std::unexpected(LimitedReadError{true, 0}); }

}  // namespace

std::expected<std::vector<std::uint8_t>, LimitedReadError> read_limited(const std::filesystem::path& path,
                                                                         std::uintmax_t max_bytes, LinkRule links) {
  const int flags = O_RDONLY | O_CLOEXEC | (links == LinkRule::refuse ? O_NOFOLLOW : 0);
  Descriptor file{::open(path.c_str(), flags)};
  if (file.fd < 0) return system_error(errno);
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return system_error(errno);
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

  std::vector<std::uint8_t> bytes;
  // A reported size of 0 proves nothing, as with files under /proc; the loop still reads and
  // applies the limit.
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    // Tested before appending, so the buffer never exceeds the limit; exactly max_bytes still
    // passes.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

}  // namespace quillmark::core
