/*
 * Turns CSV text into trades or fills, by a broker format's own parser or through a column
 * mapping. read_import builds the table and loads the settings, then settles the mapping in
 * effect, and from that and the detection score whether a format is chosen. A chosen format's
 * records go straight into the reading; if there is no format, or its records are of neither kind,
 * read_mapped fills the same record. suggested_format works on the finished reading and offers a
 * format that was not taken.
 */
#include "core/import/reading.h"

#include "core/import/mapped_rows.h"
#include "core/import/mapping.h"
#include "core/import/preview.h"
#include "core/settings.h"

namespace quillmark::core::import {

namespace {

// From this score on, an unambiguous detected format is used without asking. One scoring 0.65 is
// only suggested, and one scoring 0.4 is not mentioned.
constexpr float kConfident = 0.8f;
constexpr float kWorthSuggesting = 0.5f;

// The mapping saved under the header row's key, or null.
boost::json::value saved_mapping_for(const boost::json::object& settings, const std::vector<std::string>& headers) {
  const auto* mappings = settings.if_contains("importMappings");
  // Settings of an unexpected shape count as no saved mapping; they do not fail the import.
  if (!mappings || !mappings->is_object()) return nullptr;
  const auto* saved = mappings->get_object().if_contains(mapping_key(headers));
  return saved ? *saved : boost::json::value();
}

bool manual_flag(const boost::json::value& mapping) {
  const auto* obj = mapping.if_object();
  if (!obj) return false;
  const auto* m = obj->if_contains("manual");
  // Only a JSON true counts: the string "true", the number 1 or a mapping that is no object all
  // mean not manual.
  return m && m->is_bool() && m->get_bool();
}

void take_format_warnings(const BrokerParse& parse, ImportReading& out) {
  for (const auto& w : parse.warnings) {
    out.warnings.push_back(w.label + ": " + w.message);
    // Reasons are grouped by the message without its label. Three warnings, two with the same
    // message, give skipped 3 and two reasons with counts 2 and 1. Notes are shown as warnings but
    // count no row.
    auto it = std::find_if(out.skip_reasons.begin(), out.skip_reasons.end(),
                           [&](const SkipReason& r) { return r.reason == w.message; });
    if (it == out.skip_reasons.end()) out.skip_reasons.push_back({w.message, 1});
    else ++it->count;
  }
  out.skipped = parse.warnings.size();
  for (const auto& note : parse.notes) out.warnings.push_back(note);
}

// Reads the rows through the column mapping in effect.
Status read_mapped(const boost::json::value* given, ImportReading& out) {
  auto mapping = column_mapping_in_effect(given, out.table.headers, out.manual);
  if (!mapping) return fail(std::move(mapping.error()));
  SettledDateOrder order = settle_date_order(out.table, *mapping, out.saved_mapping);
  out.date_question = std::move(order.question);
  if (const auto* d = mapping->if_contains("dateOrder"); d && d->is_string())
    out.date_order = parse_date_order(std::string_view(d->get_string()));
  out.fills_mode = is_fills_mapping(*mapping);
  // Without every required column a row cannot make a trade or a fill: none is read, so
  // a file that is no table at all yields nothing to import rather than empty trades.
  if (!mapping_complete(*mapping, out.fills_mode)) {
    out.mapping = std::move(*mapping);
    out.mapping_incomplete = true;
    return {};
  }

  MappedRows rows;
  Status read = out.fills_mode ? read_mapped_fills(out.table, *mapping, order.day_first, rows)
                               : read_mapped_trades(out.table, *mapping, order.day_first, rows);
  if (!read) return read;
  // Moved only now, because the row readers above still use the mapping.
  out.mapping = std::move(*mapping);
  out.fills = std::move(rows.fills);
  out.trades = std::move(rows.trades);
  out.labels = std::move(rows.labels);
  out.warnings.insert(out.warnings.end(), std::make_move_iterator(rows.warnings.begin()),
                      std::make_move_iterator(rows.warnings.end()));
  // Added, not assigned: a format parser that gave neither trades nor fills may already have left
  // its count here.
  out.skipped += rows.skipped;
  return {};
}

}  // namespace

Result<ImportReading> read_import(Database& db, std::string_view csv_text, const boost::json::value* mapping_arg) {
  // A JSON null means no mapping was given, so a saved one can still apply.
  if (mapping_arg && mapping_arg->is_null()) mapping_arg = nullptr;
  auto read = read_import_table(csv_text, true);
  if (!read) return fail(std::move(read.error()));
  ImportReading out;
  out.table = std::move(read->table);
  out.delimiter = read->delimiter;
  out.rows_left_out = read->rows_left_out;

  auto settings = load_settings(db);
  if (!settings) return fail(std::move(settings.error()));
  out.settings = std::move(*settings);
  out.saved_mapping = saved_mapping_for(out.settings, out.table.headers);

  out.match = detect_broker(out.table);

  // The mapping in effect: the user's, else a saved one the user mapped by hand.
  const boost::json::value* in_effect = nullptr;
  // A given mapping wins even when it is not manual. A saved one takes effect only with its manual
  // flag; otherwise the format is detected afresh.
  if (mapping_arg) {
    in_effect = mapping_arg;
    out.manual = manual_flag(*mapping_arg);
  } else if (manual_flag(out.saved_mapping)) {
    in_effect = &out.saved_mapping;
    out.manual = true;
  }
  if (in_effect && in_effect->is_object()) {
    const auto* format = in_effect->get_object().if_contains("format");
    if (format && format->is_string()) out.named_format = find_broker(std::string_view(format->get_string()));
  }

  // Mapping by hand rules out both a named and a detected format, though named_format stays
  // recorded. Otherwise a named format goes before detection, whatever the score.
  if (!out.manual) {
    if (out.named_format) out.chosen_format = out.named_format;
    else if (out.match && out.match->score >= kConfident && !out.match->ambiguous) out.chosen_format = out.match->format;
  }

  // The trader's answer for dates the file leaves open, given with the format's mapping.
  std::optional<DateOrder> chosen_order;
  if (in_effect && in_effect->is_object()) {
    const auto* d = in_effect->get_object().if_contains("dateOrder");
    if (d && d->is_string()) chosen_order = parse_date_order(std::string_view(d->get_string()));
  }

  if (out.chosen_format) {
    out.parse = out.chosen_format->parse(out.table, chosen_order);
    take_format_warnings(*out.parse, out);
    // The rows are moved out of the parse, so afterwards the reading's own vectors hold them, not
    // out.parse.
    if (auto* trades = std::get_if<std::vector<Trade>>(&out.parse->records)) {
      out.trades = std::move(*trades);
      for (std::size_t i = 0; i < out.trades.size(); ++i) out.labels.push_back("Trade " + std::to_string(i + 1));
      out.broker_read = true;
    } else if (auto* fills = std::get_if<std::vector<Fill>>(&out.parse->records)) {
      if (fills->empty()) return invalid("No filled orders could be read from this file.");
      out.fills = std::move(*fills);
      out.fills_mode = true;
      out.broker_read = true;
    }
  }

  if (out.broker_read) {
    // The reading reports the format's id in place of the mapping that was given, and the date
    // order is put back in only when one was chosen.
    out.mapping = boost::json::object{{"format", out.chosen_format->id()}};
    out.date_question = out.parse->date_question;
    if (chosen_order) {
      out.date_order = chosen_order;
      out.mapping.get_object()["dateOrder"] = *chosen_order == DateOrder::DayFirst ? "dmy" : "mdy";
    }
  } else if (auto mapped = read_mapped(in_effect, out); !mapped) {
    return fail(std::move(mapped.error()));
  }

  // An incomplete mapping passes without trades, so the caller gets the table and the mapping to
  // complete.
  if (out.trades.empty() && !out.fills_mode && !out.mapping_incomplete) return invalid("File must have at least a header row and one data row.");
  return out;
}

std::optional<BrokerMatch> suggested_format(const ImportReading& reading) {
  if (reading.chosen_format || !reading.match || reading.match->score < kWorthSuggesting) return std::nullopt;
  if (reading.manual || reading.match->score < kConfident || reading.match->ambiguous) return reading.match;
  return std::nullopt;
}

}  // namespace quillmark::core::import
