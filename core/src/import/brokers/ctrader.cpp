// cTrader statement history: closed deals with their net P&L in the account currency.
#include "core/import/brokers/formats.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Symbol",      "Opening Direction", "Closing Direction",
                                          "Entry Price", "Closing Price",     "Closing Quantity"};
constexpr std::string_view kNotes[] = {
    "cTrader statement recognised. Each closed deal's net P&L is taken from the statement in the account currency; partial closes of a position are one trade.",
};

class CTraderFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "ctrader"; }
  std::string_view name() const override { return "cTrader"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    if (score_header_match(table.headers, kRequired).share != 1.0f) return 0.0f;
    std::size_t time_columns = 0;
    for (const auto& h : table.headers) {
      std::string lower = text::ascii_lower(text::trim(h));
      if (lower.starts_with("opening time") || lower.starts_with("closing time")) ++time_columns;
    }
    if (time_columns < 2 || !find_net_column(table.headers)) return 0.0f;
    return 1.0f;
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& ctrader_format() {
  static const CTraderFormat format;
  return format;
}

}  // namespace quillmark::core::import
