/*
 * Picks the version in one pass; a removal can win it too, which then gives null instead of
 * falling back to an older definition.
 */
#include "core/rules/version_at.h"

namespace quillmark::core {

const Rule* rule_version_at(const std::vector<RuleVersion>& versions, std::string_view kind, std::string_view day) {
  const RuleVersion* best = nullptr;
  for (const auto& v : versions) {
    if (v.kind != kind || std::string_view(v.effective_from) > day) continue;
    if (!best || v.effective_from >= best->effective_from) best = &v;
  }
  return best && best->definition ? &*best->definition : nullptr;
}

}  // namespace quillmark::core
