// TopstepX trades: one row per closed trade, times in UTC.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Id",        "ContractName", "EnteredAt", "ExitedAt", "EntryPrice",
                                          "ExitPrice", "Fees",         "PnL",       "Size",     "Type"};
constexpr std::string_view kNotes[] = {
    "TopstepX trades recognised. Times are UTC in the file; net P&L is the file's P&L less its fees.",
};

class TopstepXFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "topstepx"; }
  std::string_view name() const override { return "TopstepX"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    float share = score_header_match(table.headers, kRequired).share;
    if (share < 0.9f) return 0.0f;
    return has_header(table.headers, "TradeDay") ? share : 0.9f * share;
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& topstepx_format() {
  static const TopstepXFormat format;
  return format;
}

}  // namespace quillmark::core::import
