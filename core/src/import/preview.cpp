#include "core/import/preview.h"

#include <boost/json.hpp>

#include <chrono>
#include <cmath>

#include "core/accounts/account.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/import/fill_history.h"
#include "core/import/preview_record.h"
#include "core/import/reading.h"
#include "core/import/staged_row.h"
#include "core/json.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/timezones.h"

namespace quillmark::core::import {

namespace {

// A stored preview that was never committed is cleared after this long.
constexpr std::chrono::hours kPreviewLifetime{24};

struct ZoneChoice {
  core::FileZone zone;
  std::string text;  // the zone named for a broker read, or ""
  bool fixed = false;
  std::optional<std::string> question_default;  // ask, offering this zone
};

Result<ZoneChoice> choose_zone(Database& db, const ImportReading& reading, const PreviewOptions& options,
                               const std::string& account) {
  ZoneChoice out;
  if (reading.broker_read && reading.parse) {
    if (const auto* fixed = std::get_if<ZoneFixed>(&reading.parse->zone)) {
      out.text = fixed->zone;
      out.fixed = true;
    } else if (const auto* def = std::get_if<ZoneDefault>(&reading.parse->zone)) {
      std::optional<std::string> saved;
      if (const auto* zones = reading.settings.if_contains("importTimezones"); zones && zones->is_object()) {
        const auto* z = zones->get_object().if_contains(reading.chosen_format->id());
        if (z && z->is_string()) saved = std::string(z->get_string());
      }
      if (options.timezone) out.text = *options.timezone;
      else if (saved) out.text = *saved;
      else out.text = def->zone, out.question_default = def->zone;
    }
    if (!out.text.empty() || out.fixed || out.question_default) {
      auto zone = parse_file_zone(out.text);
      if (!zone) return fail(std::move(zone.error()));
      out.zone = *zone;
      return out;
    }
  }
  if (options.timezone) {
    auto zone = parse_file_zone(*options.timezone);
    if (!zone) return fail(std::move(zone.error()));
    out.zone = *zone;
    return out;
  }
  auto zones = load_account_zones(db);
  if (!zones) return fail(std::move(zones.error()));
  auto it = zones->find(account);
  // An account's own saved zone never fails a preview: one that no longer parses is local.
  if (auto zone = parse_file_zone(it == zones->end() ? std::string() : it->second)) out.zone = *zone;
  return out;
}

void write_format(json::Writer& out, const BrokerFormat& format, double confidence, bool with_beta) {
  out.begin_object();
  out.key("id").string(format.id());
  out.key("name").string(format.name());
  out.key("confidence").number(confidence);
  if (with_beta) out.key("beta").boolean(format.beta());
  out.end_object();
}

// Fills to trades: the file's fills built into trades against the fill history as it is
// now (nothing is written), finished, and labelled "Trade 1", "Trade 2", ...; the builder's
// warnings join the preview's.
Result<ImportFills> trades_from_fills(Database& db, ImportReading& reading, const std::string& account,
                                      std::vector<Trade>& trades) {
  auto built = build_import_trades(db, reading.fills, account);
  if (!built) return fail(std::move(built.error()));
  trades = std::move(built->trades);
  built->trades.clear();
  complete_fill_trades(reading.mapping, trades, reading.fills);
  reading.labels.clear();
  reading.labels.reserve(trades.size());
  for (std::size_t i = 0; i < trades.size(); ++i) reading.labels.push_back("Trade " + std::to_string(i + 1));
  reading.warnings.insert(reading.warnings.end(), built->warnings.begin(), built->warnings.end());
  return built;
}

}  // namespace

bool detect_mt5_layout(const std::vector<std::string>& headers, std::string_view csv_text) {
  for (const auto& h : headers) {
    std::string lower = text::ascii_lower(h);
    if (lower == "open time" || lower == "close time") return true;
  }
  std::string_view text = csv_text;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = text::trim(text);
  std::size_t first = text.find('\n');
  if (first == std::string_view::npos) return false;
  std::string_view second = text.substr(first + 1);
  second = second.substr(0, second.find('\n'));
  if (second.ends_with('\r')) second.remove_suffix(1);
  std::string_view head = text::char_prefix(second, 10);
  return std::count(head.begin(), head.end(), '.') == 2;
}

bool mapping_complete(const boost::json::value& mapping, bool fills_mode) {
  const auto* obj = mapping.if_object();
  if (!obj) return false;
  static constexpr std::string_view kTrades[] = {"date", "symbol", "side", "entry", "exit"};
  static constexpr std::string_view kFills[] = {"date", "symbol", "side", "lots", "price"};
  for (auto name : fills_mode ? std::span<const std::string_view>(kFills) : std::span<const std::string_view>(kTrades)) {
    const auto* v = obj->if_contains(name);
    if (!v || !v->is_number()) return false;
  }
  return true;
}

Result<std::string> preview_import(Database& db, std::string_view csv_text, const boost::json::value* mapping,
                                   const PreviewOptions& options) {
  auto read = read_import(db, csv_text, mapping);
  if (!read) return fail(std::move(read.error()));
  ImportReading& reading = *read;

  // The import account: the one chosen, else the first account, else none.
  std::string account;
  std::string_view chosen = options.account_id ? text::trim(*options.account_id) : std::string_view();
  if (chosen.empty() || chosen == "all") {
    auto first = first_account(db);
    if (!first) return fail(std::move(first.error()));
    if (*first) {
      if (const auto* id = (*first)->if_contains("id"); id && id->is_string()) account = std::string(id->get_string());
    }
  } else {
    account = std::string(chosen);
  }

  auto zone = choose_zone(db, reading, options, account);
  if (!zone) return fail(std::move(zone.error()));

  // Trades built from fills, account costs, settlement, duplicate marks and the notes and
  // checks of the preview come with their own modules; until then a fills file previews
  // no trades and every trade is shown as read, in this computer's time.
  std::vector<Trade> trades;
  std::optional<ImportFills> fill_build;
  if (reading.fills_mode) {
    auto built = trades_from_fills(db, reading, account, trades);
    if (!built) return fail(std::move(built.error()));
    fill_build = std::move(*built);
  } else {
    trades = reading.trades;
  }
  for (auto& t : trades) convert_file_times(t, zone->zone);

  if (reading.skip_reasons.empty() && reading.skipped > 0) reading.skip_reasons.push_back({"Could not be read", reading.skipped});

  auto preview_id = new_uuid();
  if (!preview_id) return fail(std::move(preview_id.error()));

  std::size_t review = 0;
  for (const auto& t : trades) review += !t.flags.empty();
  auto suggestion = suggested_format(reading);

  std::string reply;
  json::Writer out(reply);
  out.begin_object();
  out.key("savedMapping").value(reading.saved_mapping);
  out.key("mappingComplete").boolean(reading.broker_read || mapping_complete(reading.mapping, reading.fills_mode));
  out.key("detectedMt5").boolean(detect_mt5_layout(reading.table.headers, csv_text));
  out.key("previewId").string(*preview_id);
  out.key("headers").begin_array();
  for (const auto& h : reading.table.headers) out.string(h);
  out.end_array();
  out.key("rowCount").integer(static_cast<std::int64_t>(trades.size()));
  out.key("delimiter").string(std::string(1, reading.delimiter));
  out.key("autoMap").value(reading.mapping);
  out.key("trades").begin_array();
  for (const auto& t : trades) write_preview_row(out, t, false, false);
  out.end_array();
  out.key("warnings").begin_array();
  for (const auto& w : reading.warnings) out.string(w);
  out.end_array();
  out.key("skipped").integer(static_cast<std::int64_t>(reading.skipped));
  out.key("duplicateCount").integer(0);
  out.key("possibleDuplicateCount").integer(0);
  out.key("reviewCount").integer(static_cast<std::int64_t>(review));
  out.key("format");
  if (reading.broker_read) out.string(reading.chosen_format->name());
  else out.null();
  out.key("notes").begin_array().end_array();
  out.key("dateQuestion");
  if (reading.date_question) out.string(*reading.date_question);
  else out.null();
  out.key("dateOrder");
  if (reading.date_order && !reading.broker_read) out.string(*reading.date_order == DateOrder::DayFirst ? "dmy" : "mdy");
  else out.null();
  out.key("commissionPrompt").null();
  out.key("beforeCommissions").boolean(false);
  out.key("fillLevel").boolean(reading.fills_mode);
  out.key("openPositions").begin_array().end_array();
  out.key("detected");
  if (reading.chosen_format) {
    double confidence = reading.chosen_format == reading.named_format ? 1.0
                        : reading.match                               ? static_cast<double>(reading.match->score)
                                                                      : 0.0;
    write_format(out, *reading.chosen_format, confidence, true);
  } else {
    out.null();
  }
  out.key("suggestion");
  if (suggestion) write_format(out, *suggestion->format, static_cast<double>(suggestion->score), false);
  else out.null();
  out.key("summary").begin_object();
  out.key("trades").integer(static_cast<std::int64_t>(trades.size()));
  out.key("skipped").begin_array();
  for (const auto& r : reading.skip_reasons) {
    out.begin_object();
    out.key("reason").string(r.reason);
    out.key("count").integer(static_cast<std::int64_t>(r.count));
    out.end_object();
  }
  out.end_array();
  out.key("duplicates").integer(0);
  out.end_object();
  out.key("brokerTotal").null();
  out.key("totalMatches").null();
  out.key("timezoneQuestion");
  if (zone->question_default) {
    out.begin_object();
    out.key("broker").string(reading.chosen_format->name());
    out.key("default").string(*zone->question_default);
    out.end_object();
  } else {
    out.null();
  }
  out.key("fileTimezone");
  if (!zone->text.empty()) out.string(zone->text);
  else out.null();
  out.end_object();

  Staged staged;
  if (!reading.fills_mode) staged.trades = std::move(reading.trades);
  staged.fills = std::move(reading.fills);
  staged.mapping = json::SharedValue(std::move(reading.mapping));
  staged.headers = std::move(reading.table.headers);
  if (reading.broker_read) staged.broker = std::string(reading.chosen_format->id());
  staged.broker_zone = zone->text;
  staged.zone_fixed = zone->fixed;
  TimePoint now = default_clock().now();
  auto inserted = db.execute("INSERT INTO import_previews VALUES (?1,?2,?3)", *preview_id, staged_to_json_text(staged),
                             rfc3339_utc(now));
  if (!inserted) return fail(std::move(inserted.error()));
  // Each preview holds the whole file as read; those never committed are cleared after a
  // day. Clearing is housekeeping: it never fails the preview.
  (void)db.execute("DELETE FROM import_previews WHERE created < ?1", rfc3339_utc(now - kPreviewLifetime));
  return reply;
}

}  // namespace quillmark::core::import
