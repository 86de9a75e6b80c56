#include "core/import/preview.h"

#include <boost/json.hpp>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/accounts/account.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/import/brokers/contracts.h"
#include "core/import/duplicates.h"
#include "core/import/notes.h"
#include "core/import/fill_history.h"
#include "core/import/preview_record.h"
#include "core/import/preview_siblings.h"
#include "core/import/reading.h"
#include "core/import/settlement.h"
#include "core/import/staged_row.h"
#include "core/json.h"
#include "core/large_text.h"
#include "core/model.h"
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
      if (options.timezone) {
        out.text = *options.timezone;
      } else if (saved) {
        out.text = *saved;
      } else {
        // The zone the trader gave the account's exports is a better first offer than the
        // format's own guess, as it is for a column-mapped file.
        std::string offer = def->zone;
        auto zones = load_account_zones(db);
        if (!zones) return fail(std::move(zones.error()));
        if (auto it = zones->find(account); it != zones->end() && !it->second.empty() && parse_file_zone(it->second))
          offer = it->second;
        out.text = offer;
        out.question_default = std::move(offer);
      }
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

// Costs by account, each read once per preview. The import account's carry the rates and
// the skip choice of this preview; other accounts' are used as saved.
class CostsCache {
 public:
  static Result<CostsCache> for_import(Database& db, const std::string& account, const PreviewOptions& options) {
    auto costs = read_account_costs(db, account);
    if (!costs) return fail(std::move(costs.error()));
    if (options.commissions) *costs = overlay_commission_rates(*costs, *options.commissions);
    if (options.skip_commissions) costs->skipped = true;
    CostsCache cache;
    cache.by_account_.emplace(account, std::move(*costs));
    return cache;
  }
  Result<const AccountCosts*> of(Database& db, const std::string& account) {
    if (auto it = by_account_.find(account); it != by_account_.end()) return &it->second;
    auto costs = read_account_costs(db, account);
    if (!costs) return fail(std::move(costs.error()));
    return &by_account_.emplace(account, std::move(*costs)).first->second;
  }

 private:
  std::map<std::string, AccountCosts, std::less<>> by_account_;
};

// Each trade's money settled with its own account's costs, then its times moved out of
// the file's zone. The trade's account is left as it is; the commit fills it in.
Status settle_preview_trades(Database& db, std::vector<Trade>& trades, CostsCache& costs, const std::string& account,
                             bool built_from_fills, const core::FileZone& zone) {
  for (auto& t : trades) {
    auto account_costs = costs.of(db, t.account.empty() ? account : t.account);
    if (!account_costs) return fail(std::move(account_costs.error()));
    settle_trade(t, **account_costs, built_from_fills);
    convert_file_times(t, zone);
  }
  return {};
}

bool has_rate_suffix(std::string_view source) { return source.ends_with(":rate") || source.ends_with(":none"); }

// Whether to ask for commission rates, and which: the contract roots of the import
// account's trades that were priced from a rate or found none, with the account's rate
// for each, its default, and whether other instruments were among them.
struct CommissionQuestion {
  bool ask = false;
  bool before_commissions = false;
};

CommissionQuestion commission_question(const ImportReading& reading, const std::vector<Trade>& trades,
                                       const std::string& account, const AccountCosts& costs,
                                       const PreviewOptions& options) {
  bool cost_columns = false;
  if (!reading.broker_read) {
    for (const auto& h : reading.table.headers) cost_columns |= text::ascii_iequals(text::trim(h), "Commission");
    if (const auto* m = reading.mapping.if_object()) {
      for (std::string_view key : {"fees", "netPnl"}) {
        const auto* v = m->if_contains(key);
        cost_columns |= v && v->is_number();
      }
    }
  }
  bool unpriced = false;
  for (const auto& t : trades) {
    if ((t.account.empty() || t.account == account) && t.pnl_source.ends_with(":none")) unpriced = true;
  }
  if (cost_columns || costs.skipped) return {false, unpriced};
  if (unpriced) return {true, false};
  return {options.commissions.has_value(), false};
}

void write_commission_prompt(json::Writer& out, const std::vector<Trade>& trades, const std::string& account,
                             const AccountCosts& costs) {
  std::vector<std::string> roots;
  bool has_other = false;
  for (const auto& t : trades) {
    if (!(t.account.empty() || t.account == account) || !has_rate_suffix(t.pnl_source)) continue;
    const std::string& symbol = t.symbol_raw.empty() ? t.symbol : t.symbol_raw;
    if (instrument_unit(symbol) != std::optional<std::string_view>("contract")) {
      has_other = true;
      continue;
    }
    std::string root = futures_root(symbol);
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
  }
  out.begin_object();
  out.key("roots").begin_array();
  for (const auto& root : roots) {
    out.begin_array().string(root);
    if (auto it = costs.per_root.find(root); it != costs.per_root.end()) out.number(it->second);
    else out.null();
    out.end_array();
  }
  out.end_array();
  out.key("default");
  if (costs.per_contract) out.number(*costs.per_contract);
  else out.null();
  out.key("hasOther").boolean(has_other);
  out.end_object();
}

// Fills to trades: the file's fills built into trades against the fill history as it is
// now (nothing is written), finished, and labelled "Trade 1", "Trade 2", ...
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
  return built;
}

// Hands the pages that freed records leave wholly unused back to the system. A large
// file's table and trades are half a million small blocks: once they are let go, the
// allocator keeps their pages for later blocks of the same sizes, and the preview's next
// large block (the reply, the stored record) would be taken on top of them.
void give_back_free_memory() { malloc_trim(0); }

// The room a stored record needs: what its first rows take, scaled to all of them, with
// a tenth to spare. Growing the text by doubling instead would hold up to three times the
// record at the moment of the last copy.
std::size_t stored_size_estimate(const Staged& staged) {
  constexpr std::size_t kSample = 256;
  std::string sample;
  json::Writer out(sample);
  std::size_t rows = staged.fills.size() + staged.trades.size();
  std::size_t sampled = 0;
  for (std::size_t i = 0; i < staged.fills.size() && sampled < kSample; ++i, ++sampled) write_fill(out, staged.fills[i]);
  for (std::size_t i = 0; i < staged.trades.size() && sampled < kSample; ++i, ++sampled) write_trade(out, staged.trades[i]);
  std::size_t per_row = sampled ? sample.size() / sampled + 1 : 0;
  return per_row * rows * 11 / 10 + (std::size_t{1} << 16);
}

// The stored record of a preview as JSON text, written once into room taken at once.
std::string stored_record_text(const Staged& staged) {
  std::string text;
  if (std::size_t estimate = stored_size_estimate(staged); estimate > (std::size_t{1} << 20))
    reserve_large_text(text, estimate);
  json::Writer out(text);
  write_staged(out, staged);
  return text;
}

// Stores the record text of a preview under its id. The text is handed to SQLite as it
// is, without the copy a bound text otherwise gets: for a large file of fills it is a
// hundred megabytes and more.
Status store_preview(Database& db, const std::string& id, const std::string& text, const std::string& created) {
  auto insert = db.prepare("INSERT INTO import_previews VALUES (?1,?2,?3)");
  if (!insert) return fail(std::move(insert.error()));
  if (auto b = insert->bind_text(1, id); !b) return b;
  if (auto b = insert->bind_text(3, created); !b) return b;
  // The statement goes back to its cache with its bindings cleared when this returns,
  // while `text` is still alive, so SQLite never reads the text after it is gone.
  if (auto b = insert->bind_text_in_place(2, text); !b) return b;
  auto done = insert->step();
  if (!done) return fail(std::move(done.error()));
  return {};
}

// Takes a stored preview away again unless the preview that stored it gets to its reply.
struct StoredPreviewGuard {
  Database& db;
  std::string id;
  bool keep = false;
  StoredPreviewGuard(Database& database, std::string preview_id) : db(database), id(std::move(preview_id)) {}
  StoredPreviewGuard(const StoredPreviewGuard&) = delete;
  StoredPreviewGuard& operator=(const StoredPreviewGuard&) = delete;
  ~StoredPreviewGuard() {
    if (!keep) (void)db.execute("DELETE FROM import_previews WHERE id=?1", id);
  }
};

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
  // The table's rows have become trades or fills; a large file's cells are let go now rather
  // than held through the rest of the preview.
  std::vector<ImportRow>().swap(reading.table.rows);
  reading.table.text.reset();
  give_back_free_memory();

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

  auto costs = CostsCache::for_import(db, account, options);
  if (!costs) return fail(std::move(costs.error()));

  // The stored preview keeps what was read, not what the trader's later choices make of
  // it. It is written and stored before the trades are built, so that its text is let go
  // before the trades, the largest records of the preview, are made beside the fills. A
  // preview that fails after this point takes its stored record away again.
  auto preview_id = new_uuid();
  if (!preview_id) return fail(std::move(preview_id.error()));
  const TimePoint now = default_clock().now();
  {
    std::string stored_text;
    {
      Staged staged;
      if (!reading.fills_mode) staged.trades = std::move(reading.trades);
      staged.fills = std::move(reading.fills);
      staged.mapping = json::SharedValue(reading.mapping);
      staged.headers = reading.table.headers;
      if (reading.broker_read) staged.broker = std::string(reading.chosen_format->id());
      staged.broker_zone = zone->text;
      staged.zone_fixed = zone->fixed;
      stored_text = stored_record_text(staged);
      if (!reading.fills_mode) reading.trades = std::move(staged.trades);
      reading.fills = std::move(staged.fills);
    }
    if (auto stored = store_preview(db, *preview_id, stored_text, rfc3339_utc(now)); !stored)
      return fail(std::move(stored.error()));
  }
  give_back_free_memory();
  StoredPreviewGuard stored_guard{db, *preview_id};

  // A file of fills becomes trades against the fill history, with notes on what was left
  // out, continued and still open.
  std::vector<Trade> trades;
  std::vector<std::string> notes;
  std::optional<ImportFills> fill_build;
  if (reading.fills_mode) {
    auto built = trades_from_fills(db, reading, account, trades);
    if (!built) return fail(std::move(built.error()));
    fill_build = std::move(*built);
    take_builder_warnings(fill_build->warnings, reading.broker_read, reading.warnings, reading.skipped,
                          reading.skip_reasons);
    notes = describe_import(fill_build->already_imported, fill_build->continued, fill_build->open_positions);
  } else {
    trades = std::move(reading.trades);
  }
  // What was read has become the trades; the fills are not needed past here.
  std::vector<Fill>().swap(reading.fills);
  std::vector<Trade>().swap(reading.trades);
  give_back_free_memory();

  if (reading.rows_left_out == 1) notes.push_back("1 row after the first table was left out.");
  else if (reading.rows_left_out > 1)
    notes.push_back(std::to_string(reading.rows_left_out) + " rows after the first table were left out.");

  if (auto settled = settle_preview_trades(db, trades, *costs, account, reading.fills_mode, zone->zone); !settled)
    return fail(std::move(settled.error()));
  add_review_warnings(reading.labels, trades, reading.warnings);
  auto import_costs = costs->of(db, account);
  if (!import_costs) return fail(std::move(import_costs.error()));
  CommissionQuestion question = commission_question(reading, trades, account, **import_costs, options);

  // Marked against only the saved trades that can share a ticket, a fingerprint or a minute
  // with the new ones: a day's file previewed against years of trades reads a handful.
  std::vector<DuplicateMark> marks;
  {
    auto saved = saved_trades_in_reach(db, trades);
    if (!saved) return fail(std::move(saved.error()));
    marks = flag_duplicates(trades, *saved);
  }
  std::size_t duplicates = std::count(marks.begin(), marks.end(), DuplicateMark::Duplicate);
  std::size_t possible = std::count(marks.begin(), marks.end(), DuplicateMark::Possible);

  std::optional<double> file_total;
  std::optional<bool> total_matches;
  if (reading.broker_read && reading.parse && reading.parse->file_total) {
    file_total = reading.parse->file_total;
    total_matches = check_file_total(trades, reading.warnings, *file_total);
  }

  if (reading.skip_reasons.empty() && reading.skipped > 0) reading.skip_reasons.push_back({"Could not be read", reading.skipped});

  std::size_t review = 0;
  for (const auto& t : trades) review += !t.flags.empty();
  auto suggestion = suggested_format(reading);
  const std::size_t trade_count = trades.size();
  // The commission prompt reads the trades, which are let go as their rows are written: it
  // is written apart now and copied in at its place.
  std::string commission_prompt;
  if (question.ask) {
    json::Writer prompt(commission_prompt);
    write_commission_prompt(prompt, trades, account, **import_costs);
  }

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
  // Handed on in pieces, the reply is sent a few megabytes at a time while the rows are
  // written. Kept whole, once a sample of rows is written, room for the rest is taken at
  // once: doubling would copy and touch every page of a reply of hundreds of megabytes again.
  const std::size_t kPiece = std::max<std::size_t>(options.reply_piece_bytes, 1);
  const bool in_pieces = static_cast<bool>(options.reply_part);
  if (in_pieces) reply.reserve(std::max(reply.size(), kPiece) + (std::size_t{64} << 10));
  constexpr std::size_t kSample = 256;
  const std::size_t rows_start = reply.size();
  // Each trade is let go once its row is written, and the freed pages are handed back now
  // and then, so that the trades shrink as the reply grows rather than stand beside it whole.
  constexpr std::size_t kGiveBackEvery = 16384;
  bool handed_on = false;
  for (std::size_t i = 0; i < trade_count; ++i) {
    write_preview_row(out, trades[i], marks[i] == DuplicateMark::Duplicate, marks[i] == DuplicateMark::Possible);
    trades[i] = Trade();
    if (in_pieces) {
      if (reply.size() >= kPiece) {
        if (!handed_on) {
          // The first piece is the head alone, up to the rows' opening bracket.
          options.reply_part(reply.substr(0, rows_start));
          reply.erase(0, rows_start);
          handed_on = true;
        }
        std::string piece;
        piece.reserve(kPiece + (std::size_t{64} << 10));
        piece.swap(reply);
        options.reply_part(std::move(piece));
      }
    } else if (i + 1 == kSample && trade_count > kSample) {
      std::size_t per_row = (reply.size() - rows_start) / kSample + 1;
      reserve_large_text(reply, reply.size() + per_row * (trade_count - kSample) * 11 / 10 + (std::size_t{1} << 16));
    }
    if ((i + 1) % kGiveBackEvery == 0) give_back_free_memory();
  }
  std::vector<Trade>().swap(trades);
  std::vector<DuplicateMark>().swap(marks);
  give_back_free_memory();
  // The last rows are a piece of their own, so that the answer starts at the closing bracket.
  if (handed_on && !reply.empty()) options.reply_part(std::exchange(reply, std::string()));
  out.end_array();
  out.key("warnings").begin_array();
  for (const auto& w : reading.warnings) out.string(w);
  out.end_array();
  out.key("skipped").integer(static_cast<std::int64_t>(reading.skipped));
  out.key("duplicateCount").integer(static_cast<std::int64_t>(duplicates));
  out.key("possibleDuplicateCount").integer(static_cast<std::int64_t>(possible));
  out.key("reviewCount").integer(static_cast<std::int64_t>(review));
  out.key("format");
  if (reading.broker_read) out.string(reading.chosen_format->name());
  else out.null();
  out.key("notes").begin_array();
  for (const auto& n : notes) out.string(n);
  out.end_array();
  out.key("dateQuestion");
  if (reading.date_question) out.string(*reading.date_question);
  else out.null();
  out.key("dateOrder");
  if (reading.date_order && (!reading.broker_read || reading.date_question)) out.string(*reading.date_order == DateOrder::DayFirst ? "dmy" : "mdy");
  else out.null();
  out.key("commissionPrompt");
  if (question.ask) out.raw(commission_prompt);
  else out.null();
  out.key("beforeCommissions").boolean(question.before_commissions);
  out.key("fillLevel").boolean(reading.fills_mode);
  out.key("openPositions");
  if (fill_build) write_open_position_rows(out, fill_build->open_positions);
  else out.begin_array().end_array();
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
  out.key("summary");
  write_import_summary(out, trade_count, reading.skip_reasons, duplicates);
  out.key("brokerTotal");
  if (file_total) out.number(*file_total);
  else out.null();
  out.key("totalMatches");
  if (total_matches) out.boolean(*total_matches);
  else out.null();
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
  stored_guard.keep = true;
  note_preview(digest_text(csv_text), *preview_id);
  // Each preview holds the whole file as read; those never committed are cleared after a
  // day. Clearing is housekeeping: it never fails the preview. A row's time stands after its
  // record, so reading it walks the whole record: the row just stored, which is not a day
  // old, is passed over by its id first.
  (void)db.execute("DELETE FROM import_previews WHERE id<>?2 AND created < ?1", rfc3339_utc(now - kPreviewLifetime),
                   *preview_id);
  return reply;
}

}  // namespace quillmark::core::import
