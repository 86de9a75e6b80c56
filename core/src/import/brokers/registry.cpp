/*
 * Holds the fixed list of broker formats and searches it by name or by score. Detection asks every
 * format to score the table, sorts the scores and reports the best one, with a flag when the
 * runner-up is close.
 */
#include "core/import/brokers/registry.h"

#include <algorithm>
#include <array>
#include <compare>

#include "core/import/brokers/formats.h"
#include "core/text.h"

namespace quillmark::core::import {

std::span<const BrokerFormat* const> broker_registry() {
  static const std::array<const BrokerFormat*, 10> kRegistry = {
      &tradovate_format(), &tradovate_orders_format(), &mt5_format(),     &ninjatrader_format(),
      &topstepx_format(),  &rithmic_format(),          &tradingview_format(), &ibkr_format(),
      &ctrader_format(),   &matchtrader_format(),
  };
  return kRegistry;
}

const BrokerFormat* find_broker(std::string_view name) {
  for (const BrokerFormat* format : broker_registry()) {
    if (text::ascii_iequals(name, format->id()) || text::ascii_iequals(name, format->name())) return format;
  }
  return nullptr;
}

std::optional<BrokerMatch> detect_broker(const ImportTable& table) {
  struct Entry {
    const BrokerFormat* format;
    float score;
  };
  std::vector<Entry> entries;
  for (const BrokerFormat* format : broker_registry()) entries.push_back({format, format->detect(table)});
  // A stable sort keeps equal scores in registry order, which is what makes the earlier format win
  // a tie.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::strong_order(a.score, b.score) == std::strong_ordering::greater;
  });
  const Entry& first = entries[0];
  if (!(first.score > 0.0f)) return std::nullopt;
  const Entry& second = entries[1];
  float gap = first.score - second.score;
  // Scores of 0.95 and 0.9 are ambiguous (gap 0.05); 0.45 and 0.4 are not, as the runner-up is
  // below 0.5.
  return BrokerMatch{first.format, first.score, second.score >= 0.5f && gap < 0.1f};
}

}  // namespace quillmark::core::import
