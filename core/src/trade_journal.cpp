/*
 * Answers small questions about one trade from its stored texts, without changing it or keeping
 * state, so calls need no order. A text that cannot be used gives no value rather than an error.
 */
#include "core/trade_journal.h"

#include "core/trade.h"
#include "core/text.h"

namespace quillmark::core {

std::optional<TimeOfDay> trade_time_of_day(const Trade& trade) {
  std::string_view written = text::trim(trade.entry_time.empty() ? trade.date : trade.entry_time);
  // Ten bytes of date and one separator come first: "2024-03-05 09:30" leaves "09:30". The
  // boundary check keeps the cut from falling inside a multi-byte character.
  if (written.size() < 12 || !text::is_char_boundary(written, 11)) return std::nullopt;
  std::string_view rest = written.substr(11);
  auto t = parse_time_of_day(rest, true);
  if (!t) t = parse_time_of_day(rest, false);
  if (!t) return std::nullopt;
  // A manual trade entered without a time is stored at midnight. The source is read only
  // then: it lies far from the times in the trade record.
  if (t->since_midnight().count() == 0 && trade.pnl_source.starts_with("manual-")) return std::nullopt;
  return t;
}

bool is_journalled(const Trade& trade) {
  if (!trade.plan_followed.empty() || !trade.mindset.empty()) return true;
  for (const std::string* words : {&trade.emotional_state, &trade.thesis, &trade.entry_thesis, &trade.exit_thesis,
                                   &trade.execution, &trade.notes})
    if (!text::trim(*words).empty()) return true;
  // A risk answer of "no" counts too, since only its presence is tested.
  return trade.entry_quality > 0 || trade.exit_quality > 0 || trade.risk_followed.has_value();
}

std::optional<std::string_view> trade_mindset(const Trade& trade) {
  // Returns the literal, not the trade's own text, so the view outlives the trade. An unlisted
  // mindset falls through to the emotion word, matched with exact case.
  for (std::string_view m : {"calm", "tilted", "hesitant", "impulsive"})
    if (trade.mindset == m) return m;
  std::string_view e = text::trim(trade.emotional_state);
  if (e == "Calm" || e == "Focused") return "calm";
  if (e == "Anxious") return "hesitant";
  if (e == "FOMO" || e == "Overconfident") return "impulsive";
  if (e == "Revenge" || e == "Frustrated") return "tilted";
  return std::nullopt;
}

std::string capitalize_first(std::string_view words) {
  // Takes a whole UTF-8 character, so a multi-byte letter is not split; empty text stays empty.
  std::string_view first = text::char_prefix(words, 1);
  return text::to_upper(first) + std::string(words.substr(first.size()));
}

CoreError tags_not_list_error(std::string_view kind) {
  return CoreError::validation(capitalize_first(kind) + " tags must be a list");
}

}  // namespace quillmark::core
