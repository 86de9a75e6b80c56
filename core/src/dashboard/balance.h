// Accounts and balance on the dashboard: which accounts are in view, whether every one of
// them has a starting balance (equity is shown only then, never assumed), the equity at the
// start of the period and now, the account picker's list, and how many trades carry a
// realised R.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dashboard/periods.h"
#include "core/json.h"
#include "core/metrics/trade_pnl.h"
#include "core/metrics/trade_refs.h"

namespace quillmark::core::dashboard {

using AccountNames = std::map<std::string, std::string, std::less<>>;
using StartingBalances = std::map<std::string, double, std::less<>>;

// The name shown for an account: its stored name when that has text other than white
// space, else the identifier, else "Unassigned" for the empty identifier.
std::string account_name_or_id(const AccountNames& names, std::string_view id);

// The accounts in view and their starting balances.
struct IncludedAccounts {
  // "all": every account a trade carries ("" for trades without one), each once, in byte
  // order; otherwise the selection alone.
  std::vector<std::string> ids;
  std::vector<std::string> missing;  // included accounts without a starting balance
  bool has_balance = false;          // ids not empty and none missing
  double balance_sum = 0;            // their balances in list order, when has_balance
};
IncludedAccounts included_accounts(std::span<const Trade> trades, std::string_view account_id,
                                   const StartingBalances& balances);

// How many trades carry each account identifier ("" for trades without one), in byte order
// of the identifiers. Views into the trades.
using AccountTradeCounts = std::map<std::string_view, std::int64_t>;
AccountTradeCounts count_account_trades(std::span<const Trade> trades);
// included_accounts from the counts of the trades.
IncludedAccounts included_accounts_of(const AccountTradeCounts& counts, std::string_view account_id,
                                   const StartingBalances& balances);

// The figures of the `balance` object.
struct BalanceInputs {
  const IncludedAccounts* included = nullptr;
  const AccountNames* names = nullptr;
  double prior_pnl = 0;
  std::span<const metrics::TradePnl> resolved;  // the period's resolved trades
  DashboardPeriod period;
  Date today;
  const json::SharedValue* legacy = nullptr;  // the balance setting to offer, or none
};
// {startingBalance, includedAccounts, missingAccounts, priorPnl, equityStart, netProfit,
// currentEquity, asOf, rangeEndsBeforeToday, legacy}; equity figures null unless every
// included account has a balance; non-finite numbers null.
void write_balance(json::Writer& out, const BalanceInputs& in);

// Members a caller appends to each entry of the account list (its object is open).
using AccountMembers = std::function<void(json::Writer& out, std::string_view account_id)>;

// The account picker: one entry per identifier a trade carries or an account row has, in
// byte order, {id, name, tradeCount, startingBalance} and then `more`'s members. Accounts
// without a usable name whose identifier is a UUID are named "Account 1", "Account 2", ...
// in list order.
void write_accounts(json::Writer& out, std::span<const Trade> trades, const AccountNames& names,
                    const StartingBalances& balances, const AccountMembers& more = {});
// The same from the counts of the trades.
void write_account_list(json::Writer& out, const AccountTradeCounts& counts, const AccountNames& names,
                    const StartingBalances& balances, const AccountMembers& more = {});

// {withR, total}: the trades with a realised R, and all of them.
void write_r_coverage(json::Writer& out, metrics::TradeSpan trades);

}  // namespace quillmark::core::dashboard
