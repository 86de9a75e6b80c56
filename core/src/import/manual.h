// Trades typed in by hand: the form's record, its checks and P&L rule (manual::build), and
// storing the trade as a batch of its own (insert_manual_trade). A manual trade is kept as
// typed: local wall-clock time with no zone applied, no fills, ticket or broker costs.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"

namespace quillmark::core {

class Database;

// The trade form as the page sends it. A missing text is "", a missing or null number is
// absent; other keys are ignored.
struct ManualTrade {
  std::string date;     // YYYY-MM-DD (one or two digits for month and day)
  std::string time;     // HH:MM or HH:MM:SS, "" for none
  std::string account;  // "" for the first account
  std::string symbol;
  std::string side;  // anything normalize_side reads as Long or Short
  std::optional<double> qty;
  std::optional<double> entry;
  std::optional<double> exit;
  std::optional<double> multiplier;  // absent: the contract's point value, else 1
  std::optional<double> fees;
  std::optional<double> net_pnl;  // absent: worked out from the prices
  std::string setup;
  std::string notes;
  std::string currency;  // "" for the account's currency
};

// Reads the record from a command argument (an object, or an array by field position).
// A text field holding anything but a string, or a number field anything but a number or
// null, fails with the reader's text; a value that is no record fails with "invalid type:
// ..., expected struct ManualTrade".
std::expected<ManualTrade, std::string> read_manual_trade(const boost::json::value& v,
                                                          const json::RepeatedKeys* repeated = nullptr);

namespace manual {

// The checked and cleaned values of a manual trade.
struct Built {
  std::string date_time;  // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS", zero-padded
  std::string symbol;     // trimmed, upper-cased
  std::string side;       // "Long" or "Short"
  std::optional<double> qty, entry, exit, fees;
  double multiplier = 1;
  double net_pnl = 0;      // rounded to cents, halves away from zero
  std::string pnl_source;  // "manual-net" or "manual-calculated"
  std::string setup, notes;
};

// Checks the form in a fixed order and returns the first failure's message (Validation
// kind), or the cleaned values with the net P&L: the typed one, else
// ((exit - entry) * qty) * multiplier, negated for a short, less the fees. A P&L that is
// not a finite number once rounded to cents fails with "Net P&L must be a number".
Result<Built> build(const ManualTrade& form);

}  // namespace manual

// What the page learns of a stored manual trade.
struct ManualTradeReply {
  std::int64_t row_index = 0;
  std::string batch_id;  // "manual-{uuid}"
  double net_pnl = 0;
  std::string account;
};

// {"rowIndex", "batchId", "netPnl" (null when not finite), "account"} in this order.
boost::json::object manual_trade_reply_json(const ManualTradeReply& reply);

// Checks the form (manual::build), then in one transaction settles the account (an empty
// one takes the first account's identifier, or stays empty without accounts) and the
// currency (the typed one upper-cased, else that account's default currency, else "USD"),
// and stores the trade under a new batch. The reply is built from the row written, so a
// committed trade is never reported as failed. Validation failures write nothing; a
// database failure rolls everything back.
Result<ManualTradeReply> insert_manual_trade(Database& db, const ManualTrade& form);

}  // namespace quillmark::core
