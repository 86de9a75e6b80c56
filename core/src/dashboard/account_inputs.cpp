/*
 * Appends one account's saved costs and commission counts to a JSON object that the caller has
 * already opened. Both lookups fall back to default values when the account has no entry, so the
 * same six keys are written for every account.
 */
#include "core/dashboard/account_inputs.h"

#include <cmath>

#include "core/json.h"

namespace quillmark::core::dashboard {

namespace {

void write_number_map(json::Writer& out, const std::map<std::string, double>& values) {
  out.begin_object();
  for (const auto& [root, v] : values) {
    out.key(root);
    if (std::isfinite(v)) out.number(v);
    else out.null();
  }
  out.end_object();
}

}  // namespace

void add_account_costs(json::Writer& out, std::string_view account_id, const SavedCosts& costs,
                         const CostMarkerCounts& markers) {
  // Shared empty costs give c something to refer to when nothing is saved; a saved entry is
  // borrowed from costs too, so its maps are not copied.
  static const AccountCosts kNone;
  auto saved = costs.find(account_id);
  const AccountCosts& c = saved == costs.end() ? kNone : saved->second;
  auto marked = markers.find(account_id);
  const CostMarkers m = marked == markers.end() ? CostMarkers{} : marked->second;

  out.key("commissionPerContract");
  if (c.per_contract && std::isfinite(*c.per_contract)) out.number(*c.per_contract);
  else out.null();
  out.key("commissionPerRoot");
  write_number_map(out, c.per_root);
  out.key("commissionsSkipped").boolean(c.skipped);
  out.key("pointValues");
  write_number_map(out, c.point_values);
  out.key("tradesBeforeCommissions").integer(m.none);
  out.key("tradesWithRateCommissions").integer(m.rate);
}

}  // namespace quillmark::core::dashboard
