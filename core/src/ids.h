// Identifiers: random version-4 UUIDs for goals, tags, cards, screenshots, previews,
// batches and trades.
#pragma once

#include <string>

#include "core/error.h"

namespace quillmark::core {

// A new random version-4 UUID, 36 lower-case characters in groups 8-4-4-4-12, from the
// operating system's cryptographic random source. Fails (Io kind) only when that source
// cannot supply the bytes.
Result<std::string> new_uuid();

}  // namespace quillmark::core
