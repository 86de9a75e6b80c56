#include "core/dashboard/snapshot.h"

#include <boost/json.hpp>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/accounts/account.h"
#include "core/journal_rows.h"
#include "core/json.h"
#include "core/settings.h"
#include "core/sql.h"
#include "core/strategies/record.h"
#include "core/text.h"
#include "core/trading_day.h"

namespace quillmark::core::dashboard {

namespace {

// Five groups of 8, 4, 4, 4 and 12 hexadecimal digits of either case, joined by "-": an
// identifier the app made, which says nothing to the trader.
bool looks_like_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

std::string iso_date(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

// Account identifier ("" for trades without one) -> number of trades, over all trades.
Result<std::map<std::string, std::int64_t>> trade_counts(Database& db) {
  auto rows = db.query_list("SELECT COALESCE(account_id,''),COUNT(*) FROM trades GROUP BY 1",
                            [](const Statement& row) -> Result<std::pair<std::string, std::int64_t>> {
                              auto id = read_account_id_row(row);
                              if (!id) return fail(std::move(id.error()));
                              return std::pair{std::move(*id), row.column_int64(1)};
                            });
  if (!rows) return fail(std::move(rows.error()));
  return std::map<std::string, std::int64_t>(rows->begin(), rows->end());
}

void write_strategies(json::Writer& out, const std::vector<Strategy>& strategies) {
  out.key("strategies");
  core::strategies::write_strategies(out, strategies);
}

}  // namespace

std::string account_name_or_id(std::string_view stored_name, std::string_view id) {
  if (!text::trim(stored_name).empty()) return std::string(stored_name);
  if (!id.empty()) return std::string(id);
  return "Unassigned";
}

Result<std::string> build_dashboard(Database& db, std::string_view account_id,
                                    const std::optional<DashboardFilter>& filter, const Clock& clock) {
  auto strategies = load_strategies(db);
  if (!strategies) return fail(std::move(strategies.error()));
  auto settings = load_settings(db);
  if (!settings) return fail(std::move(settings.error()));
  auto balances = load_starting_balances(db);
  if (!balances) return fail(std::move(balances.error()));
  auto names = load_account_names(db);
  if (!names) return fail(std::move(names.error()));
  auto counts = trade_counts(db);
  if (!counts) return fail(std::move(counts.error()));
  auto currencies = load_account_currencies(db);
  if (!currencies) return fail(std::move(currencies.error()));
  auto zones = load_account_zones(db);
  if (!zones) return fail(std::move(zones.error()));

  // Every identifier that a trade carries or an account row has, once, in byte order.
  std::map<std::string, std::int64_t> accounts = *counts;
  for (const auto& [id, name] : *names) accounts.emplace(id, 0);

  const DashboardFilter used = filter.value_or(DashboardFilter{});
  const std::string today = iso_date(current_trading_day(*settings, clock));

  std::string reply;
  json::Writer out(reply);
  out.begin_object();
  write_strategies(out, *strategies);

  out.key("accounts").begin_array();
  int unnamed = 0;
  for (const auto& [id, count] : accounts) {
    auto stored = names->find(id);
    std::string name = account_name_or_id(stored == names->end() ? std::string_view() : std::string_view(stored->second), id);
    if (name == id && looks_like_uuid(id)) name = "Account " + std::to_string(++unnamed);
    out.begin_object();
    out.key("id").string(id);
    out.key("name").string(name);
    out.key("tradeCount").integer(count);
    auto balance = balances->find(id);
    if (balance != balances->end() && std::isfinite(balance->second)) {
      out.key("startingBalance").number(balance->second);
    } else {
      out.key("startingBalance").null();
    }
    auto currency = currencies->find(id);
    out.key("currency").string(currency == currencies->end() ? "USD" : currency->second);
    auto zone = zones->find(id);
    out.key("fileTimezone").string(zone == zones->end() ? "local" : zone->second);
    out.end_object();
  }
  out.end_array();

  out.key("selectedAccount").string(account_id);
  out.key("filter").begin_object();
  out.key("range").string(range_word(used.range));
  out.key("today").string(today);
  out.end_object();
  out.key("settings").value(*settings);
  out.end_object();
  return reply;
}

}  // namespace quillmark::core::dashboard
