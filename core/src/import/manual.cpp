/*
 * Turns a hand-typed trade form into one stored trade. A JSON record is read into the form through
 * a visitor, whose field table fixes both the accepted keys and the order of the array shape. The
 * form is then checked, cleaned and priced without touching the database. Storing runs those
 * checks first, creates the identifiers, and only then opens a transaction, in which the account
 * must be settled before the currency, because the default currency is looked up by account.
 */
#include "core/import/manual.h"

#include <boost/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "core/accounts/account.h"
#include "core/ids.h"
#include "core/contracts.h"
#include "core/import/dates.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/trade.h"

namespace quillmark::core {

namespace {

// ---- reading the form ------------------------------------------------------------------

enum class FieldKind { Text, Number };

// Ties a JSON key to the type of value it takes. An entry's place in the table is the field index
// used by the visitor and by both slot functions.
struct FormField {
  std::string_view key;
  FieldKind kind;
};

// The order is a contract: an array argument is read by it, and text_slot and number_slot switch
// on the same indexes. "qty" is entry 5, so the sixth array element lands in number_slot case 5.
// Moving or inserting an entry means renumbering both switches.
constexpr std::array<FormField, 14> kFormFields{{
    {"date", FieldKind::Text},       {"time", FieldKind::Text},   {"account", FieldKind::Text},
    {"symbol", FieldKind::Text},     {"side", FieldKind::Text},   {"qty", FieldKind::Number},
    {"entry", FieldKind::Number},    {"exit", FieldKind::Number}, {"multiplier", FieldKind::Number},
    {"fees", FieldKind::Number},     {"netPnl", FieldKind::Number}, {"setup", FieldKind::Text},
    {"notes", FieldKind::Text},      {"currency", FieldKind::Text},
}};

// Gives null for the index of a number field. The visitor dereferences the result unchecked, so
// each Text entry of the table needs a case here.
std::string* text_slot(ManualTrade& t, std::size_t i) {
  switch (i) {
    case 0: return &t.date;
    case 1: return &t.time;
    case 2: return &t.account;
    case 3: return &t.symbol;
    case 4: return &t.side;
    case 11: return &t.setup;
    case 12: return &t.notes;
    case 13: return &t.currency;
    default: return nullptr;
  }
}

// Counterpart for Number entries, with the same need for a case per entry. It points at the
// optional itself, so the caller can clear it as well as set it.
std::optional<double>* number_slot(ManualTrade& t, std::size_t i) {
  switch (i) {
    case 5: return &t.qty;
    case 6: return &t.entry;
    case 7: return &t.exit;
    case 8: return &t.multiplier;
    case 9: return &t.fees;
    case 10: return &t.net_pnl;
    default: return nullptr;
  }
}

// key() or element() chooses the field and leaves its index in field_; the value() call that
// follows stores into that slot. Fields that never arrive keep the defaults of ManualTrade.
class ManualTradeVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "struct ManualTrade"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    in_object_ = true;
    for (std::size_t i = 0; i < kFormFields.size(); ++i)
      if (kFormFields[i].key == k) {
        field_ = i;
        return json::Take::whole();
      }
    return json::Take::skip();
  }
  // The position advances for skipped elements too. From the fifteenth on they are skipped, which
  // keeps field_ within the table when value() uses it.
  std::expected<json::Take, std::string> element() override {
    field_ = position_++;
    return field_ < kFormFields.size() ? json::Take::whole() : json::Take::skip();
  }
  Verdict value(const boost::json::value& v) override {
    if (kFormFields[field_].kind == FieldKind::Text) {
      auto s = json::read_string(v);
      if (!s) return std::move(s.error());
      *text_slot(trade, field_) = std::move(*s);
    } else if (v.is_null()) {
      // Null clears a number, so it also undoes an earlier value of the same field.
      number_slot(trade, field_)->reset();
    } else {
      auto d = json::read_f64(v);
      if (!d) return std::move(d.error());
      *number_slot(trade, field_) = *d;
    }
    return std::nullopt;
  }
  // Only the array form has a length limit: 15 elements fail, while an object may carry extra
  // keys. A shorter array passes, its remaining fields left at their defaults.
  Verdict end(std::size_t count) override {
    if (!in_object_ && count > kFormFields.size()) return json::too_many_elements(count);
    return std::nullopt;
  }

  ManualTrade trade;

 private:
  std::size_t field_ = 0;
  std::size_t position_ = 0;
  bool in_object_ = false;
};

// ---- checks ------------------------------------------------------------------------------

constexpr std::size_t kMaxSymbolChars = 32;
constexpr std::size_t kMaxSetupChars = 80;
constexpr std::size_t kMaxNotesChars = 2000;

// An absent value passes; whether it is required is decided later, by the P&L rule. The negated
// test also rejects NaN and infinity.
Status check_positive_number(std::string_view label, const std::optional<double>& value) {
  if (value && !(std::isfinite(*value) && *value > 0)) return invalid(fmt::format("{} must be a positive number", label));
  return {};
}

std::string two_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::expected<ManualTrade, std::string> read_manual_trade(const boost::json::value& v,
                                                          const json::RepeatedKeys* repeated) {
  ManualTradeVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return std::unexpected(std::move(*e));
  return std::move(visitor.trade);
}

namespace manual {

Result<Built> build(const ManualTrade& form) {
  Built out;
  out.symbol = text::to_upper(text::trim(form.symbol));
  // Counted after trimming, so surrounding blanks don't use up the limit and a blank symbol counts
  // as 0 and fails.
  const std::size_t symbol_chars = text::char_count(out.symbol);
  if (symbol_chars < 1 || symbol_chars > kMaxSymbolChars) return invalid("Enter a symbol of up to 32 characters");

  out.side = std::string(normalize_side(form.side));
  if (out.side.empty()) return invalid("Choose Long or Short");

  auto date = import::match_date_time("%Y-%m-%d", text::trim(form.date));
  if (!date) return invalid("Enter a valid date");
  // Padding turns 2024-3-5 into "2024-03-05", so stored dates sort as text in calendar order.
  out.date_time = fmt::format("{:04}-{}-{}", date->year, two_digits(date->month), two_digits(date->day));

  if (std::string_view time = text::trim(form.time); !time.empty()) {
    auto t = import::match_date_time("%H:%M", time);
    if (!t) t = import::match_date_time("%H:%M:%S", time);
    if (!t) return invalid("Enter the time as HH:MM");
    out.date_time += fmt::format(" {}:{}:{}", two_digits(t->hour), two_digits(t->minute), two_digits(t->second));
  }

  if (auto c = check_positive_number("Quantity", form.qty); !c) return fail(std::move(c.error()));
  if (auto c = check_positive_number("Entry price", form.entry); !c) return fail(std::move(c.error()));
  if (auto c = check_positive_number("Exit price", form.exit); !c) return fail(std::move(c.error()));
  if (auto c = check_positive_number("Multiplier", form.multiplier); !c) return fail(std::move(c.error()));
  // Unlike the quantities and prices, zero is allowed here.
  if (form.fees && !(std::isfinite(*form.fees) && *form.fees >= 0)) return invalid("Fees cannot be negative");
  if (form.net_pnl && !std::isfinite(*form.net_pnl)) return invalid("Net P&L must be a number");
  // The limits count what was typed, before trimming.
  if (text::char_count(form.setup) > kMaxSetupChars || text::char_count(form.notes) > kMaxNotesChars)
    return invalid("Strategy or notes are too long");

  out.qty = form.qty;
  out.entry = form.entry;
  out.exit = form.exit;
  out.fees = form.fees;
  // A futures contract the table knows moves its point value per point; anything else 1.
  if (form.multiplier) out.multiplier = *form.multiplier;
  else if (auto contract = find_contract(out.symbol)) out.multiplier = contract->point_value;
  else out.multiplier = 1.0;
  double pnl = 0;
  // A typed net figure wins over the prices and is taken as already net: the fees are stored but
  // not subtracted again.
  if (form.net_pnl) {
    pnl = *form.net_pnl;
    out.pnl_source = "manual-net";
  } else {
    // Guards the dereferences below; fees and multiplier may stay absent.
    if (!form.qty || !form.entry || !form.exit)
      return invalid("Enter Net P&L, or entry, exit and quantity to calculate it");
    // Fees come off after the sign flip, so they lower the result on either side. Short 2 from 100
    // to 98.5, multiplier 50, fees 4: (-1.5 * 2) * 50 = -150, negated to 150, less 4 gives 146.
    pnl = ((*form.exit - *form.entry) * *form.qty) * out.multiplier;
    if (out.side == "Short") pnl = -pnl;
    pnl -= form.fees.value_or(0.0);
    out.pnl_source = "manual-calculated";
  }
  // A figure too large for cents (1e307, or a product past the largest double) cannot be
  // stored; adding zero turns a negative zero into the zero that is stored.
  out.net_pnl = round_places(pnl, 2) + 0.0;
  if (!std::isfinite(out.net_pnl)) return invalid("Net P&L must be a number");
  out.setup = std::string(text::trim(form.setup));
  out.notes = std::string(text::trim(form.notes));
  return out;
}

}  // namespace manual

boost::json::object manual_trade_reply_json(const ManualTradeReply& reply) {
  boost::json::object o;
  o["rowIndex"] = reply.row_index;
  o["batchId"] = reply.batch_id;
  o["netPnl"] = std::isfinite(reply.net_pnl) ? boost::json::value(reply.net_pnl) : boost::json::value(nullptr);
  o["account"] = reply.account;
  return o;
}

Result<ManualTradeReply> insert_manual_trade(Database& db, const ManualTrade& form) {
  auto built = manual::build(form);
  if (!built) return fail(std::move(built.error()));

  // Both identifiers are made before the transaction begins, so a failure here has nothing to roll
  // back.
  auto trade_id = new_uuid();
  if (!trade_id) return fail(std::move(trade_id.error()));
  auto batch = new_uuid();
  if (!batch) return fail(std::move(batch.error()));

  Trade t;
  t.trade_id = std::move(*trade_id);
  t.date = built->date_time;
  t.entry_time = built->date_time;
  t.symbol = built->symbol;
  t.symbol_raw = built->symbol;
  t.side = built->side;
  t.qty = built->qty;
  t.entry = built->entry;
  t.exit = built->exit;
  t.fees = built->fees;
  t.multiplier = built->multiplier;
  t.net_pnl = built->net_pnl;
  t.pnl_source = built->pnl_source;
  t.setup = built->setup;
  t.notes = built->notes;
  t.import_batch = "manual-" + *batch;

  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  t.account = std::string(text::trim(form.account));
  if (t.account.empty()) {
    // Two layers: the outer result is a failed query, the inner one is empty when there are no
    // accounts.
    auto first = first_account(db);
    if (!first) return fail(std::move(first.error()));
    if (*first) t.account = std::string((**first).at("id").get_string());
  }
  if (std::string_view typed = text::trim(form.currency); !typed.empty()) {
    t.currency = text::to_upper(typed);
  } else {
    auto currencies = load_account_currencies(db);
    if (!currencies) return fail(std::move(currencies.error()));
    auto known = currencies->find(t.account);
    t.currency = known == currencies->end() ? "USD" : known->second;
  }
  if (auto stored = insert_trade(db, t); !stored) return fail(std::move(stored.error()));
  // Read straight after the insert, before another insert on this connection could replace it.
  const std::int64_t row_index = db.last_insert_rowid();
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  return ManualTradeReply{row_index, t.import_batch, t.net_pnl.value_or(0.0), t.account};
}

}  // namespace quillmark::core
