// Identifiers: random version-4 UUIDs for goals, tags, cards, screenshots, previews,
// batches and trades.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace quillmark::core {

// A new random version-4 UUID, 36 lower-case characters in groups 8-4-4-4-12, from the
// operating system's cryptographic random source. Fails (Io kind) only when that source
// cannot supply the bytes.
Result<std::string> new_uuid();

// The same ids for many rows at once: the random bytes are drawn from the system a block
// at a time rather than once per id.
class UuidBatch {
 public:
  Result<std::string> next();

 private:
  std::array<std::uint8_t, 1024> bytes_{};
  std::size_t used_ = sizeof bytes_;
};

}  // namespace quillmark::core
