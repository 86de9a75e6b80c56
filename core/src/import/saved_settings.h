// What an import remembers for the next file of the same kind: the column mapping of a
// header row (setting importMappings, keyed by mapping_key) and the zone a broker's files
// were read in (setting importTimezones, keyed by broker id). Written by the commit only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quillmark::core {

class Database;

namespace import {

// The stored text of importMappings, or nothing when it was never saved.
Result<std::optional<std::string>> read_import_mappings(Database& db);

// Sets importMappings[mapping_key(headers)] to `mapping` (any value, null included),
// keeping the other entries in place. A stored value that is not a JSON object fails with
// the invalid-data kind and nothing is written.
Status save_import_mapping(Database& db, const std::vector<std::string>& headers, const json::SharedValue& mapping);

// Sets importTimezones[broker] to `zone`. A stored value that is not a JSON object is
// replaced by a fresh object.
Status remember_broker_zone(Database& db, std::string_view broker, std::string_view zone);

}  // namespace import
}  // namespace quillmark::core
