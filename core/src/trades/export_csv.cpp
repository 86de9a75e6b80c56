/*
 * Turns trades into one CSV text, driven by a single column table that supplies both the headers
 * and the cells. trades_csv writes the header record, then walks kColumns for each trade, and
 * append_cell picks the text, number or risk form from the column's member pointers. Missing
 * values become empty cells, so the columns stay aligned.
 */
#include "core/trades/export_csv.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "core/csv_guard.h"
#include "core/csv_writer.h"

namespace quillmark::core {

namespace {

// Fixed notation without a precision gives the shortest digits that read back as the same double,
// never an exponent: 0.00001 stays 0.00001.
void append_number_cell(std::string& out, const std::optional<double>& v) {
  if (!v) return;
  // Wide enough for the longest fixed form of a double (about 310 digits).
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// Text holding a comma, quote or line break is guarded first and then handed to the CSV writer;
// other text skips that step and is appended directly.
void append_text_cell(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") != std::string_view::npos) {
    append_csv_field(out, guard_csv_cell(text));
    return;
  }
  if (text.empty()) return;
  // The guard looks at the first byte only, so guarding that byte guards the whole text
  // without copying the rest.
  out += guard_csv_cell(text.substr(0, 1));
  out += text.substr(1);
}

// One column: a text field (guarded), a number field, or, with neither, risk followed.
struct Column {
  std::string_view header;
  std::string Trade::*text = nullptr;
  std::optional<double> Trade::*number = nullptr;
};

// The order here is the column order of the file. The size must match the entries: too large a
// number would add columns with an empty header and risk-followed cells.
constexpr std::array<Column, 31> kColumns{{
    {"Trade ID", &Trade::trade_id},
    {"Date", &Trade::date},
    {"Symbol", &Trade::symbol},
    {"Side", &Trade::side},
    {"Lots", nullptr, &Trade::qty},
    {"Entry Price", nullptr, &Trade::entry},
    {"Exit Price", nullptr, &Trade::exit},
    {"Fees", nullptr, &Trade::fees},
    {"Net P&L", nullptr, &Trade::net_pnl},
    {"Stop", nullptr, &Trade::initial_stop},
    {"Target", nullptr, &Trade::target},
    {"Entry Time", &Trade::entry_time},
    {"Exit Time", &Trade::exit_time},
    {"Multiplier", nullptr, &Trade::multiplier},
    {"Account", &Trade::account},
    {"Symbol Raw", &Trade::symbol_raw},
    {"Currency", &Trade::currency},
    {"Gross P&L", nullptr, &Trade::gross_pnl},
    {"Commission", nullptr, &Trade::commission},
    {"Swap", nullptr, &Trade::swap},
    {"Ticket", &Trade::ticket},
    {"Session", &Trade::session},
    {"P&L Source", &Trade::pnl_source},
    {"Setup", &Trade::setup},
    {"Notes", &Trade::notes},
    {"Emotional State", &Trade::emotional_state},
    {"Thesis", &Trade::thesis},
    {"Entry Thesis", &Trade::entry_thesis},
    {"Exit Thesis", &Trade::exit_thesis},
    {"Execution", &Trade::execution},
    {"Risk Followed"},
}};

void append_cell(std::string& out, const Column& c, const Trade& t) {
  if (c.text) append_text_cell(out, t.*c.text);
  else if (c.number) append_number_cell(out, t.*c.number);
  else if (t.risk_followed) out += *t.risk_followed ? "Yes" : "No";
}

}  // namespace

const std::vector<std::string>& trade_export_headers() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const std::vector<std::string> headers = [] {
    std::vector<std::string> out;
    for (const auto& c : kColumns) out.emplace_back(c.header);
    return out;
  }();
  return headers;
}

std::string trades_csv(const std::vector<Trade>& trades) {
  // The UTF-8 byte order mark, which lets spreadsheet programs recognise the encoding.
  std::string out = "\xEF\xBB\xBF";
  out.reserve(256 + trades.size() * 256);
  append_csv_record(out, trade_export_headers());
  for (const auto& t : trades) {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      // Written between cells even when they are empty, so each trade's row has 30 separators for
      // its 31 columns.
      if (i > 0) out += ',';
      append_cell(out, kColumns[i], t);
    }
    out += '\n';
  }
  return out;
}

}  // namespace quillmark::core
