// Which version of a rule is in force on a trading day.
#pragma once

#include <string_view>
#include <vector>

#include "core/rules/records.h"

namespace quillmark::core {

// The definition of `kind` in force on `day` ("YYYY-MM-DD"): of the versions of that exact
// kind dated on or before the day (dates compare as text), the latest, and of several on
// that date the last in the list. Null when there is none or it is a removal. Points into
// `versions`.
const Rule* rule_version_at(const std::vector<RuleVersion>& versions, std::string_view kind, std::string_view day);

}  // namespace quillmark::core
