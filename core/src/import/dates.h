// Dates and times of import files. Brokers write them in many ways, and 03/04/2024 can be
// read month first or day first; this module turns a cell into the journal's text form
// (YYYY-MM-DD HH:MM:SS, YYYY-MM-DD HH:MM or YYYY-MM-DD, so byte order is time order) and
// settles the date order of a column-mapped file: decided by its own dates, taken from the
// user's or the saved answer, or asked. No time zone is applied here.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/csv_table.h"

namespace quillmark::core::import {

// The fields of a date and time that one format read.
struct DateTimeFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads the whole of `text` with one strftime-style format ("%Y-%m-%d", "%H:%M"): %Y four
// digits; %m %d %H %I %M %S one or two digits; %p AM or PM; %b an English month
// abbreviation in any letter case; a space matches a run of
// spaces. Nothing unless every character is read and the date and time exist; a format
// without a day reads a time of day alone (the date fields are then 0). The same
// matcher reads every import cell, so typed-in trades follow the same rules.
std::optional<DateTimeFields> match_date_time(std::string_view format, std::string_view text);

struct ImportDateTime {
  std::string text;       // the normalised text, or the input trimmed when nothing read it
  bool has_time = false;  // read as a date with a time of day
};

// Reads a date or date-time cell. Fixed forms (year first, and day.month.year) are tried
// first, then month-first forms, then day-first ones (day first before month first when
// `day_first`). Years have four digits; other fields one or two. The whole text must be
// read and make a real calendar date and time. With exactly one colon in the text the
// result has minutes only, otherwise seconds. Never fails.
ImportDateTime parse_import_datetime(std::string_view text, bool day_first);

// Reads the whole of `text` with one strftime-style format of a broker's own time column
// (%Y four digits; %m %d %H %I %M %S one or two digits; %b an English month abbreviation
// and %p AM or PM, in any letter case; a space one or more spaces) as a real calendar
// date and time, written "YYYY-MM-DD HH:MM:SS" (seconds 00 when the format has none).
// None when the text does not fit the format.
std::optional<std::string> read_datetime_format(std::string_view text, std::string_view format);

// Whether the first ten bytes of a text are a calendar date written YYYY-MM-DD.
bool starts_with_iso_date(std::string_view text);

enum class DateOrder { MonthFirst, DayFirst };

// "mdy" month first, "dmy" day first; anything else none.
std::optional<DateOrder> parse_date_order(std::string_view text);

// What a file's own dates say about their order.
struct DateOrderGuess {
  enum class Kind { Decided, Ask, Undecided };
  Kind kind = Kind::Undecided;
  DateOrder order = DateOrder::MonthFirst;  // Decided only
  std::string example;                      // Ask only: a date that reads both ways
};

// Looks at every cell of the date columns (rows in order, columns in the given order) whose
// date part is a/b/yyyy or a-b-yyyy: a first number of 13 or more alone means day first, a
// second number of 13 or more alone means month first; otherwise a date that reads two
// ways is asked about, or nothing is decided.
DateOrderGuess detect_date_order(const std::vector<ImportRow>& rows, const std::vector<std::size_t>& date_columns);

// Headers that name the time a trade closed (compared trimmed, in any ASCII case).
inline constexpr std::string_view kExitTimeNames[] = {"exit time", "close time", "close date", "exit date",
                                                      "time close"};

// The first column other than `date_column` whose trimmed header is an exit time name
// ("exit time", "close time", "close date", "exit date", "time close", any ASCII case).
std::optional<std::size_t> find_exit_time_header(const std::vector<std::string>& headers,
                                                 std::optional<std::size_t> date_column);

// The date order of a column-mapped file, as settled by settle_date_order.
struct SettledDateOrder {
  bool day_first = false;
  std::optional<std::string> question;  // a date that reads two ways, for the user to confirm
};

// Settles the date order of a file read through `mapping` (a validated column mapping
// object): the file's own dates decide when they can; otherwise the mapping's "dateOrder",
// else the saved mapping's, applies. An order that applies is written into the mapping as
// "dateOrder" so the preview and a later commit carry it.
SettledDateOrder settle_date_order(const ImportTable& table, boost::json::object& mapping,
                                   const boost::json::value& saved_mapping);

}  // namespace quillmark::core::import
