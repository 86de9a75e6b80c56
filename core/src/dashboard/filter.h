// The dashboard filter: the period and the strategies a dashboard request narrows the
// trades to, as the page sends it with the `dashboard` command.
#pragma once

#include <boost/json/fwd.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::core::dashboard {

enum class DashboardRange { All, Day, Week, Month, ThreeMonths, Custom };

// The word written back for a range: "all", "day", "week", "month", "3m", "custom".
std::string_view range_word(DashboardRange range);

// The confluence breakdown of one strategy that the strategies page asks for.
struct ConfluenceView {
  std::string strategy;
  std::vector<std::string> confluences;
  bool operator==(const ConfluenceView&) const = default;
};

struct DashboardFilter {
  DashboardRange range = DashboardRange::All;
  std::optional<std::string> start;  // first day of a custom range, as sent
  std::optional<std::string> end;    // last day of a custom range, as sent
  std::vector<std::string> strategies;  // "__untagged__" stands for trades without a strategy
  std::optional<ConfluenceView> confluence_view;
  bool operator==(const DashboardFilter&) const = default;
};

// Decodes the `filter` argument. Every key may be absent and keys other than range, start,
// end, strategies and confluenceView are ignored. Fails with the JSON reader's text for a
// member of the wrong type ("invalid type: integer `1`, expected a string"), a value that
// is no object ("..., expected struct DashboardFilter") or a range word outside the list
// ("unknown variant `Day`, expected one of `all`, `day`, ..."); words match exactly.
std::expected<DashboardFilter, std::string> read_dashboard_filter(const boost::json::value& v);

}  // namespace quillmark::core::dashboard
