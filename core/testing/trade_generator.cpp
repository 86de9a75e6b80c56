/*
 * Derives a whole trade from its index by division and remainder, so the same index gives the same
 * trade and large sets need no random source or stored data.
 */
#include "testing/trade_generator.h"

#include <boost/json.hpp>
#include <fmt/core.h>

#include <cstdio>

namespace quillmark::fixtures {

namespace bj = boost::json;

core::Trade imported_trade(int i) {
  static const char* const symbols[] = {"ES", "NQ", "CL", "GC", "MES", "MNQ"};
  core::Trade t;
  // Forty trades share a day, and months have 28 days so that every date is real. Index 13440 is
  // day 336, which is 12 such months, and gives 2021-01-01 08:00:00.
  int day = i / 40;
  char when[32];
  std::snprintf(when, sizeof when, "20%02d-%02d-%02d %02d:%02d:00", 20 + day / 336 % 10, 1 + day / 28 % 12,
                1 + day % 28, 8 + i % 14, i % 60);
  t.entry_time = when;
  t.exit_time = t.entry_time;
  t.symbol = symbols[i % 6];
  t.symbol_raw = fmt::format("{}H4", t.symbol);
  t.side = i % 3 ? "Long" : "Short";
  t.qty = 1 + i % 4;
  t.entry = 5000 + (i % 100) * 0.25;
  t.exit = *t.entry + ((i % 7) - 3) * 1.25;
  t.multiplier = 50;
  t.fees = 4.12;
  t.commission = 2.5;
  // For index 1 the price moves -2.5 on a quantity of 2: -2.5 * 2 * 50 - 4.12 is -254.12 net, and
  // adding the fees back gives -250 gross.
  t.net_pnl = (*t.exit - *t.entry) * *t.qty * 50 - 4.12;
  t.gross_pnl = *t.net_pnl + 4.12;
  t.currency = "USD";
  static const char* const accounts[] = {"acct-eval-50k", "acct-funded-100k", "acct-eval-25k", "acct-personal",
                                         "acct-funded-150k"};
  t.account = accounts[i % 5];
  t.import_batch = fmt::format("batch-{}", i / 500);
  t.ticket = fmt::format("P{}", 100000 + i);
  t.pnl_source = "broker-net";
  t.setup = i % 5 ? "Opening drive" : "";
  if (i % 10 == 0) t.flags = {"invalid-date"};
  if (i % 4 == 0) {
    t.notes = "Waited for the retest before entering; exit was early.";
    t.mindset = "calm";
    t.plan_followed = "yes";
    t.mistakes = {"early-exit"};
    t.confluences = {"VWAP", "Trend"};
  }
  bj::array fills;
  // Two ids per trade keep them unique across indexes: trade 3 has F6 and F7. The two commissions
  // add up to the trade's 2.5.
  for (int f = 0; f < 2; ++f)
    fills.push_back(bj::object{{"id", fmt::format("F{}", i * 2 + f)}, {"time", t.entry_time}, {"symbol", t.symbol},
                               {"buy", f == 0}, {"qty", *t.qty}, {"price", f == 0 ? *t.entry : *t.exit},
                               {"commission", 1.25}});
  t.fills = core::json::SharedValue(std::move(fills));
  return t;
}

}  // namespace quillmark::fixtures
