/*
 * Compares header rows with expected column names for the broker formats, and settles whether a
 * file's dates are day first. score_header_match asks has_header about each name, so a header that
 * appears twice adds nothing to the score. broker_day_first lets the file's own dates outrank the
 * trader's choice and leaves any open question in the caller's parse.
 */
#include "core/import/brokers/broker_format.h"
#include "core/text.h"

namespace quillmark::core::import {

bool broker_day_first(const ImportTable& table, const std::vector<std::size_t>& columns,
                      std::optional<DateOrder> chosen, BrokerParse& out) {
  DateOrderGuess guess = detect_date_order(table.rows, columns);
  if (guess.kind == DateOrderGuess::Kind::Decided) return guess.order == DateOrder::DayFirst;
  // The question stays once answered, so the review shows the answer and lets it change.
  if (guess.kind == DateOrderGuess::Kind::Ask) out.date_question = std::move(guess.example);
  // Without an answer the result is month first, so 03/04/2024 reads as March 4.
  return chosen && *chosen == DateOrder::DayFirst;
}

bool has_header(const std::vector<std::string>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (text::ascii_iequals(text::trim(h), name)) return true;
  }
  return false;
}

HeaderMatch score_header_match(const std::vector<std::string>& headers, std::span<const std::string_view> names) {
  HeaderMatch match;
  // Returning here also avoids a division by zero below.
  if (names.empty()) return match;
  for (std::string_view name : names) {
    if (has_header(headers, name)) ++match.count;
  }
  match.share = static_cast<float>(match.count) / static_cast<float>(names.size());
  return match;
}

bool header_starts_with(const std::vector<std::string>& headers, std::string_view prefix) {
  for (const auto& h : headers) {
    if (text::ascii_lower(text::trim(h)).starts_with(prefix)) return true;
  }
  return false;
}

std::optional<NetColumn> find_net_column(const std::vector<std::string>& headers) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::string_view h = text::trim(headers[i]);
    if (!h.starts_with("Net ")) continue;
    std::string_view code = text::trim(h.substr(4));
    // "Net usd" gives its index and "USD"; "Net Profit" has the wrong length, so the search moves
    // on to later headers.
    if (code.size() == 3) return NetColumn{i, text::ascii_upper(code)};
  }
  return std::nullopt;
}

}  // namespace quillmark::core::import
