// What the preview tells the trader in plain sentences about a file: how a file of fills
// was turned into trades and what stays open, which rows were left out and why, which
// trades need a look, and whether the trades read add up to the total the file states.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillmark::core {

struct Trade;

namespace json {
class Writer;
}

namespace import {

struct OpenPosition;
struct SkipReason;

// The notes of a fills import: how trades are built, then (when there are any) how many
// fills were left out as imported before, how many open positions an earlier import left
// and this file continues, and the positions still open ("1 open position (ES, 1
// contract) will complete on a later import.").
std::vector<std::string> describe_import(std::size_t already_imported, std::size_t continued,
                                         std::span<const OpenPosition> open_positions);

// The open positions as the preview lists them: [{"account", "symbol", "long", "qty"}].
void write_open_position_rows(json::Writer& out, std::span<const OpenPosition> open_positions);

// The text that replaces a warning about a fill closing a position opened before the file.
inline constexpr std::string_view kOpenedBeforeFile = "Opened before this file's date range";

// Takes over the trade builder's warnings. For a file read by its broker format's own
// reader, a fill closing a position opened before the file is a row left out: its warning
// becomes "{label}: Opened before this file's date range" and counts as skipped under that
// reason. Other warnings, and all of them for a column-mapped file, pass unchanged.
void take_builder_warnings(std::span<const std::string> builder_warnings, bool broker_read,
                           std::vector<std::string>& warnings, std::size_t& skipped, std::vector<SkipReason>& reasons);

// "{label}: review — {flag, flag}" for each trade with flags (labels and trades by position).
void add_review_warnings(std::span<const std::string> labels, std::span<const Trade> trades,
                         std::vector<std::string>& warnings);

// Whether the trades' P&L adds up to the file's own total within a cent per trade plus
// 0.05; on a mismatch appends "The file's own total is {total}; the trades read add up to
// {sum}. Check the trades before importing." with both amounts to two decimals.
bool check_file_total(std::span<const Trade> trades, std::vector<std::string>& warnings, double total);

// The preview's "summary": {"trades", "skipped": [{"reason", "count"}], "duplicates"}.
void write_import_summary(json::Writer& out, std::size_t trades, std::span<const SkipReason> reasons,
                          std::size_t duplicates);

}  // namespace import
}  // namespace quillmark::core
