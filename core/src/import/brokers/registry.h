// The ten broker formats in their fixed order (the tie-break of detection and the search
// order of lookup), the lookup by id or display name, and detection over all formats.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/import/brokers/broker_format.h"

namespace quillmark::core::import {

// Every format, in registry order. The formats live for the whole run.
std::span<const BrokerFormat* const> broker_registry();

// The first format whose id or display name equals `name` with ASCII letters compared
// without regard to case (nothing trimmed), or null.
const BrokerFormat* find_broker(std::string_view name);

struct BrokerMatch {
  const BrokerFormat* format = nullptr;
  float score = 0;  // greater than 0
  bool ambiguous = false;
};

// The best-scoring format for the table's header row (the earlier in registry order among
// equal scores), or nothing when no format scores above 0. The match is ambiguous when the
// runner-up scores at least 0.5 and less than 0.1 below it.
std::optional<BrokerMatch> detect_broker(const ImportTable& table);

}  // namespace quillmark::core::import
