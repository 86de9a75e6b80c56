/*
 * Works out which accounts are in view, sums their starting balances and writes the equity built
 * on them, along with the account list. Trades are first reduced to counts per account, so a
 * caller that already holds the counts can skip that pass. The count keys are views into the
 * trades' account strings, so the trades must outlive the counts. A single account without a
 * balance withholds every equity figure, while the prior P&L and the net profit are still written.
 */
#include "core/dashboard/balance.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/metrics/r_figures.h"
#include "core/model.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

// Five groups of 8, 4, 4, 4 and 12 hexadecimal digits of either case, joined by "-": an
// identifier the app made, which says nothing to the trader.
bool looks_like_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    // The hyphens sit after 8, 12, 16 and 20 digits. The cast below keeps bytes above 127 from
    // reaching isxdigit as negative values, for which its behaviour is undefined.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

void equity_figure(json::Writer& out, bool shown, double v) {
  if (shown) number_or_null(out, v);
  else out.null();
}

}  // namespace

std::string account_name_or_id(const AccountNames& names, std::string_view id) {
  auto stored = names.find(id);
  // Trimming only decides whether the name is usable; the stored text is returned with its outer
  // white space.
  if (stored != names.end() && !text::trim(stored->second).empty()) return stored->second;
  if (!id.empty()) return std::string(id);
  return "Unassigned";
}

AccountTradeCounts count_account_trades(std::span<const Trade> trades) {
  AccountTradeCounts counts;
  // Map insertions leave iterators valid, so last can be kept between trades. For accounts A, A, B
  // the map is searched at the first A and at B only.
  auto last = counts.end();
  for (const Trade& t : trades) {
    // Trades of one account usually come together.
    if (last == counts.end() || last->first != t.account) last = counts.try_emplace(t.account, 0).first;
    ++last->second;
  }
  return counts;
}

IncludedAccounts included_accounts(std::span<const Trade> trades, std::string_view account_id,
                                   const StartingBalances& balances) {
  // A single selection is included whether or not it has trades, so counting is left out for it.
  return included_accounts_of(account_id == "all" ? count_account_trades(trades) : AccountTradeCounts{}, account_id,
                           balances);
}

IncludedAccounts included_accounts_of(const AccountTradeCounts& counts, std::string_view account_id,
                                   const StartingBalances& balances) {
  IncludedAccounts in;
  if (account_id == "all") {
    for (const auto& [id, count] : counts) in.ids.emplace_back(id);
  } else {
    in.ids.emplace_back(account_id);
  }
  for (const auto& id : in.ids) {
    auto b = balances.find(id);
    if (b == balances.end()) in.missing.push_back(id);
    else in.balance_sum += b->second;
  }
  // With "all" and no trades the list is empty and nothing is missing, yet there is still no
  // balance to show.
  in.has_balance = !in.ids.empty() && in.missing.empty();
  // Drops a partial sum: balances of 1000 and none leave 0, not 1000.
  if (!in.has_balance) in.balance_sum = 0;
  return in;
}

void write_balance(json::Writer& out, const BalanceInputs& in) {
  const IncludedAccounts& inc = *in.included;
  double net = 0;
  for (const auto& r : in.resolved) net += r.pnl;
  // Without a full set of balances this holds the prior P&L alone, so it must go out through
  // equity_figure, which then writes null.
  double equity_start = inc.balance_sum + in.prior_pnl;
  // A period that is open or ends in the future is reported as of today: an end of 31 March seen
  // on 10 March gives 10 March.
  Date as_of = in.period.end && std::chrono::sys_days{*in.period.end} <= std::chrono::sys_days{in.today}
                   ? *in.period.end
                   : in.today;

  out.begin_object();
  out.key("startingBalance");
  equity_figure(out, inc.has_balance, inc.balance_sum);
  out.key("includedAccounts").begin_array();
  for (const auto& id : inc.ids) out.string(id);
  out.end_array();
  out.key("missingAccounts").begin_array();
  for (const auto& id : inc.missing) {
    out.begin_object();
    out.key("id").string(id);
    out.key("name").string(account_name_or_id(*in.names, id));
    out.end_object();
  }
  out.end_array();
  out.key("priorPnl");
  number_or_null(out, in.prior_pnl);
  out.key("equityStart");
  equity_figure(out, inc.has_balance, equity_start);
  out.key("netProfit");
  number_or_null(out, net);
  out.key("currentEquity");
  equity_figure(out, inc.has_balance, equity_start + net);
  out.key("asOf").string(format_date(as_of));
  out.key("rangeEndsBeforeToday")
      .boolean(in.period.end && std::chrono::sys_days{*in.period.end} < std::chrono::sys_days{in.today});
  out.key("legacy");
  if (in.legacy) in.legacy->write(out);
  else out.null();
  out.end_object();
}

void write_accounts(json::Writer& out, std::span<const Trade> trades, const AccountNames& names,
                    const StartingBalances& balances, const AccountMembers& more) {
  write_account_list(out, count_account_trades(trades), names, balances, more);
}

void write_account_list(json::Writer& out, const AccountTradeCounts& trade_counts, const AccountNames& names,
                    const StartingBalances& balances, const AccountMembers& more) {
  AccountTradeCounts counts = trade_counts;
  // Accounts that have a name row but no trades join with a count of 0; counts already present
  // stay as they are. The added keys are views into names.
  for (const auto& [id, name] : names) counts.try_emplace(id, 0);

  out.begin_array();
  int unnamed = 0;
  for (const auto& [id, count] : counts) {
    std::string name = account_name_or_id(names, id);
    // Only accounts that get such a name advance the number, so the numbers have no gaps. They
    // follow list order and can shift when another unnamed account appears.
    if (name == id && looks_like_uuid(id)) name = "Account " + std::to_string(++unnamed);
    out.begin_object();
    out.key("id").string(id);
    out.key("name").string(name);
    out.key("tradeCount").integer(count);
    out.key("startingBalance");
    auto balance = balances.find(id);
    if (balance != balances.end()) number_or_null(out, balance->second);
    else out.null();
    if (more) more(out, id);
    out.end_object();
  }
  out.end_array();
}

void write_r_coverage(json::Writer& out, metrics::TradeSpan trades) {
  std::int64_t with_r = 0;
  for (const Trade* t : trades)
    if (metrics::trade_r_for_trade(*t).realized_r) ++with_r;
  out.begin_object();
  out.key("withR").integer(with_r);
  out.key("total").integer(static_cast<std::int64_t>(trades.size()));
  out.end_object();
}

}  // namespace quillmark::core::dashboard
