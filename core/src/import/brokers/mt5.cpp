// MetaTrader 5 positions report: one row per closed position. Read by the column mapping.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Open Time", "Ticket",     "Symbol",     "Type",
                                          "Volume",    "Open Price", "Close Time", "Close Price"};
constexpr std::string_view kOptional[] = {"S / L", "T / P", "Swap", "Gross P&L"};

class Mt5Format final : public BrokerFormat {
 public:
  std::string_view id() const override { return "mt5"; }
  std::string_view name() const override { return "MetaTrader 5"; }
  std::span<const std::string_view> description() const override { return {}; }
  float detect(const ImportTable& table) const override {
    if (score_header_match(table.headers, kRequired).share != 1.0f) return 0.0f;
    return score_header_match(table.headers, kOptional).share >= 0.75f ? 0.9f : 0.0f;
  }
  // Positions are read by the column mapping: its aliases know every column of this report.
  BrokerParse parse(const ImportTable&, std::optional<DateOrder>) const override { return {}; }
};

}  // namespace

const BrokerFormat& mt5_format() {
  static const Mt5Format format;
  return format;
}

}  // namespace quillmark::core::import
