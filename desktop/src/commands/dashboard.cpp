// The dashboard command: the snapshot the page keeps as its current data, for one account
// (or "all") and a filter. It only reads.
#include <boost/json.hpp>

#include "core/dashboard/filter.h"
#include "core/dashboard/snapshot.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

namespace d = core::dashboard;

Answer dashboard(Call& call) {
  std::string account = call.opt_text("accountId").value_or("all");
  std::optional<d::DashboardFilter> filter;
  if (const auto* given = call.opt_record<d::DashboardFilter>("filter")) filter = *given;
  auto snapshot = d::build_dashboard(call.state().db(), account, filter);
  if (!snapshot) return Answer::error(snapshot.error());
  return Answer::json_text(std::move(*snapshot));
}

}  // namespace

void register_dashboard(CommandTable& table) {
  table.add({.name = "dashboard",
             .args = {{"accountId", ArgKind::OptText},
                      ArgSpec::record<d::DashboardFilter>(
                          "filter", "DashboardFilter",
                          [](const boost::json::value& v) { return d::read_dashboard_filter(v); }, true)},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Dashboard,
             .body = dashboard});
}

}  // namespace quillmark::desktop::commands
