// Match-Trader statement: closed positions with profit net of commission and swap.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"ID",         "Symbol",     "Open time",   "Volume", "Side",      "Close time",
                                          "Open price", "Close Price", "Swap",        "Commission", "Profit"};
constexpr std::string_view kOptional[] = {"Stop loss", "Take profit", "Reason"};
constexpr std::string_view kNotes[] = {
    "Match-Trader statement recognised. Profit in the statement is net of commission and swap; partial closes of a position are one trade.",
};

class MatchTraderFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "matchtrader"; }
  std::string_view name() const override { return "Match-Trader"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    if (score_header_match(table.headers, kRequired).share < 1.0f) return 0.0f;
    return score_header_match(table.headers, kOptional).share == 1.0f ? 1.0f : 0.85f;
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& matchtrader_format() {
  static const MatchTraderFormat format;
  return format;
}

}  // namespace quillmark::core::import
