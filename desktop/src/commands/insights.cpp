// The insight pick: one finding for the dashboard to show, drawn from the insights of the
// snapshot the `dashboard` command would build for the same account and filter. Only reads.
#include <boost/json.hpp>

#include "core/dashboard/filter.h"
#include "core/dashboard/snapshot.h"
#include "core/insights/pick.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

namespace d = core::dashboard;

Answer pick_insight(Call& call) {
  std::optional<std::string> exclude = call.opt_text("exclude");
  std::string account = call.opt_text("accountId").value_or("all");
  std::optional<d::DashboardFilter> filter;
  if (const auto* given = call.opt_record<d::DashboardFilter>("filter")) filter = *given;
  boost::json::array insights;
  auto snapshot = d::build_dashboard(call.state().db(), account, filter, core::default_clock(), &insights);
  if (!snapshot) return Answer::error(snapshot.error());
  if (insights.empty()) return Answer::null();
  auto fraction = core::insights::random_fraction();
  if (!fraction) return Answer::error(fraction.error());
  return Answer::value(core::insights::pick_weighted_insight(insights, exclude, *fraction));
}

}  // namespace

void register_insights(CommandTable& table) {
  table.add({.name = "pick_insight",
             .args = {{"exclude", ArgKind::OptText},
                      {"accountId", ArgKind::OptText},
                      ArgSpec::record<d::DashboardFilter>(
                          "filter", "DashboardFilter",
                          [](const boost::json::value& v) { return d::read_dashboard_filter(v); }, true)},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Insights,
             .body = pick_insight});
}

}  // namespace quillmark::desktop::commands
