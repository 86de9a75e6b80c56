// TopstepX trades: one row per closed trade, times with their UTC offset, P&L before fees.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/import/brokers/columns.h"
#include "core/import/brokers/contracts.h"
#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Id",        "ContractName", "EnteredAt", "ExitedAt", "EntryPrice",
                                          "ExitPrice", "Fees",         "PnL",       "Size",     "Type"};
constexpr std::string_view kNotes[] = {
    "TopstepX trades recognised. Times are UTC in the file; net P&L is the file's P&L less its fees.",
};

// "03/15/2024 18:30:00 -05:00": month first, then the offset from UTC. The result is the
// time in UTC; an offset of a day or more reads as nothing.
std::optional<std::string> read_utc_time(std::string_view cell) {
  std::string_view t = text::trim(cell);
  // The date and the time are themselves separated by a space, so the split is made at the last
  // one, which leaves only the offset behind it.
  auto space = t.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view offset = t.substr(space + 1);
  // Exactly a sign, two digits, a colon and two digits. "-05:00" passes; "Z", "+5:00" and "+0500"
  // read as nothing.
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':') return std::nullopt;
  for (std::size_t i : {1, 2, 4, 5}) {
    if (offset[i] < '0' || offset[i] > '9') return std::nullopt;
  }
  const int offset_hours = (offset[1] - '0') * 10 + (offset[2] - '0');
  const int offset_minutes = (offset[4] - '0') * 10 + (offset[5] - '0');
  if (offset_minutes > 59 || offset_hours > 23) return std::nullopt;
  // Strict about the form, month first with a four-digit year, so no day and month order has to be
  // guessed for this broker. The text it returns is taken apart again below as year, month, day
  // and time.
  auto local = read_datetime_format(text::trim(t.substr(0, space)), "%m/%d/%Y %H:%M:%S");
  if (!local) return std::nullopt;

  using namespace std::chrono;
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(local->c_str(), "%d-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s);
  // The wall clock time is first treated as if it were UTC; the shift below then corrects it.
  sys_seconds at = sys_days{year{y} / month{mo} / day{d}} + hours(h) + minutes(mi) + seconds(s);
  minutes shift = hours(offset_hours) + minutes(offset_minutes);
  // A zone behind UTC has a negative offset, so its hours are added: 22:30 on 03/15 at -05:00
  // becomes 03:30 on 03/16. At +02:00 the same time becomes 20:30 on 03/15.
  at += offset[0] == '-' ? shift : -shift;
  // Rounds down to midnight after the shift, so a change of day, month or year is carried into the
  // date. Rounding down also keeps the time of day from going negative for dates before 1970.
  auto day_point = floor<days>(at);
  year_month_day ymd{day_point};
  hh_mm_ss hms{at - day_point};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return std::string(buf);
}

class TopstepXFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "topstepx"; }
  std::string_view name() const override { return "TopstepX"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    float share = score_header_match(table.headers, kRequired).share;
    // Below this share of the required headings the table is refused outright. Above it, a missing
    // TradeDay column costs a tenth of the score: a full match gives 0.9 instead of 1.0.
    if (share < 0.9f) return 0.0f;
    return has_header(table.headers, "TradeDay") ? share : 0.9f * share;
  }

  // The date order is left unnamed because read_utc_time accepts one order only.
  BrokerParse parse(const ImportTable& table, std::optional<DateOrder>) const override {
    const auto& h = table.headers;
    const Column id(h, {"Id"}), contract(h, {"ContractName"}), entered(h, {"EnteredAt"}), exited(h, {"ExitedAt"}),
        entry_price(h, {"EntryPrice"}), exit_price(h, {"ExitPrice"}), fees(h, {"Fees"}), pnl(h, {"PnL"}),
        size(h, {"Size"}), type(h, {"Type"});

    BrokerParse out;
    // Fixed rather than a default, since every time kept below has already been converted to UTC.
    out.zone = ZoneFixed{"UTC"};
    std::vector<Trade> trades;
    for (const auto& row : table.rows) {
      std::string label = "Row " + std::to_string(row.number);
      std::string side = text::ascii_lower(type.in(row));
      if (side != "long" && side != "short") {
        out.warnings.push_back({label, "No long or short"});
        continue;
      }
      auto entered_at = read_utc_time(entered.in(row));
      auto exited_at = read_utc_time(exited.in(row));
      // Both times are needed: a row with just one of them is left out whole.
      if (!entered_at || !exited_at) {
        out.warnings.push_back({label, "Entry or exit time could not be read"});
        continue;
      }
      auto qty = parse_number(size.in(row));
      auto entry = parse_number(entry_price.in(row));
      auto exit = parse_number(exit_price.in(row));
      auto gross = parse_number(pnl.in(row));
      if (!qty || !entry || !exit || !gross) {
        out.warnings.push_back({label, "Size, prices or P&L could not be read"});
        continue;
      }
      Trade t;
      // This copies the entry time and the next line moves it away, so the two must stay in this
      // order.
      t.date = *entered_at;
      t.entry_time = std::move(*entered_at);
      t.exit_time = std::move(*exited_at);
      t.symbol_raw = contract.in(row);
      t.symbol = normalize_contract_symbol(t.symbol_raw);
      t.side = side == "long" ? "Long" : "Short";
      // The side column carries the direction, so a signed size is reduced to its amount.
      t.qty = std::abs(*qty);
      t.entry = entry;
      t.exit = exit;
      t.gross_pnl = gross;
      // Fees that do not read count as 0 and keep the trade, unlike size, prices and P&L, which
      // drop it. The sign is removed, so -4.20 and 4.20 are the same cost.
      t.commission = std::abs(parse_number(fees.in(row)).value_or(0));
      t.currency = "USD";
      // A trade without an id has no ticket: one shared "topstepx:" would make every such
      // trade a duplicate of the first.
      std::string_view trade_id = id.in(row);
      t.ticket = trade_id.empty() ? std::string() : "topstepx:" + std::string(trade_id);
      // Marks the P&L as the broker's own figure before fees; the fees are kept apart in
      // commission and are not subtracted here.
      t.pnl_source = "broker-gross";
      trades.push_back(std::move(t));
    }
    out.records = std::move(trades);
    return out;
  }
};

}  // namespace

// One shared object, built on first use and kept for the run, so the reference may be stored.
const BrokerFormat& topstepx_format() {
  static const TopstepXFormat format;
  return format;
}

}  // namespace quillmark::core::import
