/*
 * Draws random bytes from the kernel with getrandom and writes sixteen of them out as a version-4
 * UUID. new_uuid makes a fresh draw for its one id, while UuidBatch::next cuts ids from a buffer
 * and refills it when fewer than sixteen unused bytes remain. A failed draw reaches the caller as
 * an error in place of an id.
 */
#include "core/ids.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quillmark::core {

namespace {

Status fill_random(std::uint8_t* b, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(b + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::os(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// The text of a version-4 UUID from sixteen random bytes.
std::string uuid_text(const std::uint8_t* random) {
  std::uint8_t b[16];
  std::copy(random, random + 16, b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 9562 variant
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

}  // namespace

Result<std::string> new_uuid() {
  std::uint8_t b[16];
  if (auto r = fill_random(b, sizeof b); !r) return fail(std::move(r.error()));
  return uuid_text(b);
}

Result<std::string> UuidBatch::next() {
  if (used_ + 16 > bytes_.size()) {
    if (auto r = fill_random(bytes_.data(), bytes_.size()); !r) return fail(std::move(r.error()));
    // Reset only after a successful refill; after a failure used_ still marks the buffer as spent,
    // so the next call draws again.
    used_ = 0;
  }
  std::string id = uuid_text(bytes_.data() + used_);
  used_ += 16;
  return id;
}

}  // namespace quillmark::core
