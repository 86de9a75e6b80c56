// Tradovate performance report: one row per closed pair of fills.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"symbol",    "qty", "buyfillid",       "sellfillid",   "buyprice",
                                          "sellprice", "pnl", "boughttimestamp", "soldtimestamp"};
constexpr std::string_view kNotes[] = {
    "Tradovate Performance report recognised. Long or short is taken from whether the buy or the sell came first, and fills of one position are combined into one trade.",
    "Tradovate's P&L in this report is before commissions. Net P&L subtracts the account's commission per contract, set in account settings.",
};

class TradovateFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "tradovate"; }
  std::string_view name() const override { return "Tradovate"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    return score_header_match(table.headers, kRequired).share == 1.0f ? 1.0f : 0.0f;
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& tradovate_format() {
  static const TradovateFormat format;
  return format;
}

}  // namespace quillmark::core::import
