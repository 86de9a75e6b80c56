/*
 * Turns the counts, warnings and trades of an import into the sentences and JSON pieces of its
 * preview. The functions keep no state of their own: the caller owns the lists of warnings and
 * skip reasons and the skipped count, and they add to these in place. preview_import takes over
 * the builder's warnings first, runs the flag and total checks on settled trades, and writes the
 * summary last, once the skip reasons are complete.
 */
#include "core/import/notes.h"

#include <fmt/format.h>

#include <cmath>

#include "core/import/brokers/contracts.h"
#include "core/import/fills.h"
#include "core/import/reading.h"
#include "core/json.h"
#include "core/pnl.h"
#include "core/trade.h"

namespace quillmark::core::import {

namespace {

// Looked for as a substring of the builder's warnings, so it has to match their wording exactly. A
// warning worded otherwise passes through unchanged and is not counted as skipped.
constexpr std::string_view kOpenedBeforeWarning = "closes a position opened before this file";

// "1 open position", "2 open positions".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A size as traders write it: plain digits, no exponent, no trailing zeros (2, 1.5).
std::string plain_quantity(double qty) {
  std::string text = json::display_double(qty);
  // Zeros are dropped only after a decimal point; without this check "100" would shrink to "1".
  // "2.50" becomes "2.5", and "2.0" loses its zero and then its point.
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text;
}

std::string describe_position(const OpenPosition& p) {
  std::string q = plain_quantity(p.qty);
  // Only a size of exactly 1 is singular, so half a contract reads "0.5 contracts".
  std::string_view s = p.qty == 1 ? "" : "s";
  auto unit = instrument_unit(p.symbol);
  // Contracts are named by their root and other instruments by their whole symbol; a symbol with
  // no known unit shows the bare size.
  if (unit == std::optional<std::string_view>("contract"))
    return fmt::format("{}, {} contract{}", futures_root(p.symbol), q, s);
  if (unit) return fmt::format("{}, {} {}{}", p.symbol, q, *unit, s);
  return fmt::format("{}, {}", p.symbol, q);
}

void count_reason(std::vector<SkipReason>& reasons, std::string_view reason) {
  // A linear search keeps the reasons in the order they first occurred, which is the order the
  // summary lists them in.
  for (auto& r : reasons) {
    if (r.reason == reason) {
      ++r.count;
      return;
    }
  }
  reasons.push_back({std::string(reason), 1});
}

}  // namespace

std::vector<std::string> describe_import(std::size_t already_imported, std::size_t continued,
                                         std::span<const OpenPosition> open_positions) {
  std::vector<std::string> notes{
      "This file lists individual fills; Quillmark builds trades from them. Each trade runs from flat to flat, and "
      "closing fills are matched to the oldest open fills first."};
  if (already_imported > 0)
    notes.push_back(counted(already_imported, "fill was", "fills were") + " already imported, so left out.");
  if (continued > 0)
    notes.push_back("Continues " + counted(continued, "open position", "open positions") + " from an earlier import.");
  if (!open_positions.empty()) {
    std::string described;
    for (const auto& p : open_positions) {
      // The separator is a semicolon because each description holds a comma itself: "ES, 1
      // contract; NQ, 2 contracts".
      if (!described.empty()) described += "; ";
      described += describe_position(p);
    }
    notes.push_back(counted(open_positions.size(), "open position", "open positions") + " (" + described +
                    ") will complete on a later import.");
  }
  return notes;
}

void write_open_position_rows(json::Writer& out, std::span<const OpenPosition> open_positions) {
  out.begin_array();
  for (const auto& p : open_positions) {
    out.begin_object();
    out.key("account").string(p.account);
    out.key("symbol").string(p.symbol);
    out.key("long").boolean(p.long_side);
    out.key("qty").number(p.qty);
    out.end_object();
  }
  out.end_array();
}

void take_builder_warnings(std::span<const std::string> builder_warnings, bool broker_read,
                           std::vector<std::string>& warnings, std::size_t& skipped, std::vector<SkipReason>& reasons) {
  for (const auto& w : builder_warnings) {
    if (!broker_read || w.find(kOpenedBeforeWarning) == std::string::npos) {
      warnings.push_back(w);
      continue;
    }
    // The label is the text before the first colon, so "Row 7: closes a position opened before
    // this file" keeps "Row 7". With no colon the whole warning becomes the label.
    std::string_view label = std::string_view(w).substr(0, w.find(':'));
    warnings.push_back(std::string(label) + ": " + std::string(kOpenedBeforeFile));
    // The count and the reason rise together; preview_import adds its general "Could not be read"
    // reason only when no reason at all was recorded.
    ++skipped;
    count_reason(reasons, kOpenedBeforeFile);
  }
}

void add_review_warnings(std::span<const std::string> labels, std::span<const Trade> trades,
                         std::vector<std::string>& warnings) {
  // Pairs are made by index, so entries beyond the shorter list get no warning.
  std::size_t n = std::min(labels.size(), trades.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& flags = trades[i].flags;
    if (flags.empty()) continue;
    std::string text = labels[i] + ": review \u2014 ";
    for (std::size_t f = 0; f < flags.size(); ++f) {
      if (f > 0) text += ", ";
      text += flags[f];
    }
    warnings.push_back(std::move(text));
  }
}

bool check_file_total(std::span<const Trade> trades, std::vector<std::string>& warnings, double total) {
  double sum = 0;
  for (const auto& t : trades) {
    // A trade without a resolved P&L adds nothing to the sum but still widens the tolerance below.
    if (auto p = resolved_pnl(t)) sum += *p;
  }
  // Leaves room for amounts rounded trade by trade: 20 trades allow 0.01 * 20 + 0.05 = 0.25, so a
  // difference of 0.20 passes and one of 0.30 warns.
  double tolerance = 0.01 * static_cast<double>(trades.size()) + 0.05;
  if (std::fabs(sum - total) <= tolerance) return true;
  warnings.push_back(fmt::format(
      "The file's own total is {:.2f}; the trades read add up to {:.2f}. Check the trades before importing.", total,
      sum));
  return false;
}

void write_import_summary(json::Writer& out, std::size_t trades, std::span<const SkipReason> reasons,
                          std::size_t duplicates) {
  out.begin_object();
  out.key("trades").integer(static_cast<std::int64_t>(trades));
  out.key("skipped").begin_array();
  for (const auto& r : reasons) {
    out.begin_object();
    out.key("reason").string(r.reason);
    out.key("count").integer(static_cast<std::int64_t>(r.count));
    out.end_object();
  }
  out.end_array();
  out.key("duplicates").integer(static_cast<std::int64_t>(duplicates));
  out.end_object();
}

}  // namespace quillmark::core::import
