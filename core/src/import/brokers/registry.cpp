#include "core/import/brokers/registry.h"

namespace quillmark::core::import {

// No broker format is registered yet: every file goes to the column mapping.
std::span<const BrokerFormat* const> broker_registry() { return {}; }

const BrokerFormat* find_broker(std::string_view) { return nullptr; }

std::optional<BrokerMatch> detect_broker(const ImportTable&) { return std::nullopt; }

}  // namespace quillmark::core::import
