// Interactive Brokers trades (Flex query or activity export): one row per execution.

#include <algorithm>
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Symbol", "Buy/Sell", "Quantity", "Price", "Date/Time"};
constexpr std::string_view kOptional[] = {"ClientAccountID", "TradeID",      "IBExecID", "ExecID",    "Conid",
                                          "AssetClass",      "IBCommission", "Code",     "Multiplier"};
constexpr std::string_view kNotes[] = {
    "Interactive Brokers trades recognised. Executions are matched into trades first in, first out.",
};

class IbkrFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "ibkr"; }
  std::string_view name() const override { return "Interactive Brokers"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    if (score_header_match(table.headers, kRequired).share < 1.0f) return 0.0f;
    float optional = score_header_match(table.headers, kOptional).share;
    if (optional < 0.3f) return 0.0f;
    return std::min(0.6f + optional, 1.0f);
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& ibkr_format() {
  static const IbkrFormat format;
  return format;
}

}  // namespace quillmark::core::import
