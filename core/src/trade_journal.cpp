#include "trade_journal.h"

#include "model.h"
#include "unicode_text.h"

namespace quillmark::core {

std::optional<TimeOfDay> trade_time_of_day(const Trade& trade) {
  std::string_view text = trim_white_space(trade.entry_time.empty() ? trade.date : trade.entry_time);
  if (text.size() < 12 || (static_cast<unsigned char>(text[11]) & 0xC0) == 0x80) return std::nullopt;
  std::string_view rest = text.substr(11);
  auto t = parse_time_of_day(rest, true);
  if (!t) t = parse_time_of_day(rest, false);
  if (!t) return std::nullopt;
  // A manual trade entered without a time is stored at midnight.
  if (trade.pnl_source.starts_with("manual-") && t->since_midnight().count() == 0) return std::nullopt;
  return t;
}

bool Trade::is_journalled() const {
  if (!plan_followed.empty() || !mindset.empty()) return true;
  for (const std::string* text : {&emotional_state, &thesis, &entry_thesis, &exit_thesis, &execution, &notes})
    if (!is_blank(*text)) return true;
  return entry_quality > 0 || exit_quality > 0 || risk_followed.has_value();
}

std::optional<std::string_view> trade_mindset(const Trade& trade) {
  for (std::string_view m : {"calm", "tilted", "hesitant", "impulsive"})
    if (trade.mindset == m) return m;
  std::string_view e = trim_white_space(trade.emotional_state);
  if (e == "Calm" || e == "Focused") return "calm";
  if (e == "Anxious") return "hesitant";
  if (e == "FOMO" || e == "Overconfident") return "impulsive";
  if (e == "Revenge" || e == "Frustrated") return "tilted";
  return std::nullopt;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return to_upper_full(text.substr(0, n)) + std::string(text.substr(n));
}

CoreError tags_not_list_error(std::string_view kind) {
  return CoreError::validation(capitalize_first(kind) + " tags must be a list");
}

}  // namespace quillmark::core
