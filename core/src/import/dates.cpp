/*
 * Reads the dates and times of import files and works out whether dates with the year last put the
 * month or the day first. A small matcher tries lists of formats in turn, and the first that
 * consumes the whole text and gives a real date wins; the result is written back year first, so
 * that the text sorts by time. settle_date_order collects the date columns, lets detect_date_order
 * judge their cells and records the order in the mapping; the day_first it returns has the same
 * meaning as the parameter of parse_import_datetime.
 */
#include "core/import/dates.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "core/import/mapping.h"
#include "core/text.h"

namespace quillmark::core::import {

namespace {

// Formats in strftime notation: %Y four digits; %m %d %H %I %M %S one or two digits; %p
// AM or PM in any letter case; %b an English month abbreviation in any letter case; a space matches one or more spaces; other characters match
// themselves.
constexpr std::array<std::string_view, 8> kFixedDateTimes{
    "%Y.%m.%d %H:%M:%S", "%Y.%m.%d %H:%M", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S",
    "%Y-%m-%d %H:%M",    "%Y-%m-%dT%H:%M", "%d.%m.%Y %H:%M:%S", "%d.%m.%Y %H:%M",
};
// The 24-hour formats may stand before the AM/PM ones: on "1/5/2024 1:30 PM" they leave " PM"
// unread and fail, so the search goes on to the right one.
constexpr std::array<std::string_view, 8> kMonthFirstDateTimes{
    "%m/%d/%Y %H:%M:%S", "%m/%d/%Y %H:%M", "%m/%d/%Y %I:%M:%S %p", "%m/%d/%Y %I:%M %p",
    "%m-%d-%Y %H:%M:%S", "%m-%d-%Y %H:%M", "%m-%d-%Y %I:%M:%S %p", "%m-%d-%Y %I:%M %p",
};
constexpr std::array<std::string_view, 8> kDayFirstDateTimes{
    "%d/%m/%Y %H:%M:%S", "%d/%m/%Y %H:%M", "%d/%m/%Y %I:%M:%S %p", "%d/%m/%Y %I:%M %p",
    "%d-%m-%Y %H:%M:%S", "%d-%m-%Y %H:%M", "%d-%m-%Y %I:%M:%S %p", "%d-%m-%Y %I:%M %p",
};
// A dotted date with its year last is in this list only, so 03.04.2024 is 3 April whichever order
// the file uses.
constexpr std::array<std::string_view, 3> kFixedDates{"%Y-%m-%d", "%Y.%m.%d", "%d.%m.%Y"};
constexpr std::array<std::string_view, 2> kMonthFirstDates{"%m/%d/%Y", "%m-%d-%Y"};
constexpr std::array<std::string_view, 2> kDayFirstDates{"%d/%m/%Y", "%d-%m-%Y"};


using Fields = DateTimeFields;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 2000 and 2024 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1 to 12, as it indexes the table; match tests the month before it calls this.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads `min`..`max` digits at s[i].
bool read_digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max, int& out) {
  // Takes as many digits as it may and never gives one back: "%H%M" on "930" reads hour 93 and
  // minute 0, which the range test then refuses. When there are too few digits, `i` and `out` stay
  // as they were.
  std::size_t n = 0;
  int v = 0;
  while (n < max && i + n < s.size() && is_digit(s[i + n])) v = v * 10 + (s[i + n++] - '0');
  if (n < min) return false;
  i += n;
  out = v;
  return true;
}

// Whether `format` reads the whole of `s` into a valid date and time.
std::optional<Fields> match(std::string_view format, std::string_view s) {
  Fields f;
  // -1 marks a part the format has not read, so an hour of 0 can be told from no hour at all.
  int hour12 = -1;
  int pm = -1;
  std::size_t i = 0;
  for (std::size_t k = 0; k < format.size(); ++k) {
    char fc = format[k];
    if (fc == '%') {
      char spec = format[++k];
      bool ok = true;
      switch (spec) {
        case 'Y': ok = read_digits(s, i, 4, 4, f.year); break;
        case 'm': ok = read_digits(s, i, 1, 2, f.month); break;
        case 'd': ok = read_digits(s, i, 1, 2, f.day); break;
        case 'H': ok = read_digits(s, i, 1, 2, f.hour); break;
        case 'I': ok = read_digits(s, i, 1, 2, hour12); break;
        case 'M': ok = read_digits(s, i, 1, 2, f.minute); break;
        case 'S': ok = read_digits(s, i, 1, 2, f.second); break;
        case 'b': {
          static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
          if (i + 3 > s.size()) return std::nullopt;
          auto it = std::find_if(std::begin(kMonths), std::end(kMonths),
                                 [&](std::string_view m) { return text::ascii_iequals(s.substr(i, 3), m); });
          if (it == std::end(kMonths)) return std::nullopt;
          // The position in the table counts from 0: "mar" is at 2 and becomes month 3.
          f.month = static_cast<int>(it - std::begin(kMonths)) + 1;
          i += 3;
          break;
        }
        case 'p': {
          if (i + 2 > s.size()) return std::nullopt;
          std::string_view ampm = s.substr(i, 2);
          if (text::ascii_iequals(ampm, "am")) pm = 0;
          else if (text::ascii_iequals(ampm, "pm")) pm = 1;
          else return std::nullopt;
          i += 2;
          break;
        }
        default: return std::nullopt;
      }
      if (!ok) return std::nullopt;
    } else if (fc == ' ') {
      if (i >= s.size() || s[i] != ' ') return std::nullopt;
      while (i < s.size() && s[i] == ' ') ++i;
    } else {
      if (i >= s.size() || s[i] != fc) return std::nullopt;
      ++i;
    }
  }
  // Text left over is a failure. Without this, "%Y-%m-%d %H:%M" would accept "2024-01-05 10:30:15"
  // and lose the seconds.
  if (i != s.size()) return std::nullopt;
  if (hour12 >= 0) {
    // A 12-hour time without AM or PM is refused, since it could mean either half of the day.
    if (hour12 < 1 || hour12 > 12 || pm < 0) return std::nullopt;
    // The remainder turns 12 into 0 before the half day is added: 12 AM is 0, 12 PM is 12 and 3 PM
    // is 15.
    f.hour = hour12 % 12 + (pm ? 12 : 0);
  }
  // The month is tested before the day because days_in_month may only be asked for a real month.
  // 2023-02-29 fails here, 2024-02-29 passes.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  return f;
}

std::optional<Fields> first_match(std::span<const std::string_view> formats, std::string_view s) {
  for (auto format : formats)
    if (auto f = match(format, s)) return f;
  return std::nullopt;
}

// "YYYY-MM-DD", then " HH:MM" with `time_parts` 2 or " HH:MM:SS" with 3. Every field
// read is in range (a year of four digits, the others of two at most), so the digits are
// written directly: a file of half a million fills writes as many times.
std::string write_date_time(const Fields& f, int time_parts) {
  // The longest result, "2024-01-05 10:30:15", has 19 characters. No end mark is written; the
  // string is made from the length.
  char buf[20];
  auto two = [&buf](std::size_t at, int v) {
    buf[at] = static_cast<char>('0' + v / 10 % 10);
    buf[at + 1] = static_cast<char>('0' + v % 10);
  };
  // The year goes out as two pairs, 2024 as 20 and 24.
  two(0, f.year / 100);
  two(2, f.year % 100);
  buf[4] = '-';
  two(5, f.month);
  buf[7] = '-';
  two(8, f.day);
  std::size_t n = 10;
  const int parts[] = {f.hour, f.minute, f.second};
  for (int i = 0; i < time_parts; ++i) {
    // Each part takes three characters, its separator and two digits, so the length is 10 for a
    // date, 16 with minutes and 19 with seconds.
    buf[n] = i == 0 ? ' ' : ':';
    two(n + 1, parts[i]);
    n += 3;
  }
  return std::string(buf, n);
}

std::string write_date(const Fields& f) { return write_date_time(f, 0); }

// An unsigned whole number of one or two characters, a leading "+" allowed.
std::optional<int> small_number(std::string_view s) {
  // The length limit keeps the value at 99 or less, so the sum below cannot overflow. "+5" gives
  // 5; "+" alone and "123" give nothing.
  if (s.empty() || s.size() > 2) return std::nullopt;
  if (s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The order a text value names ("mdy", "dmy"); none for anything else.
std::optional<DateOrder> date_order_value(const boost::json::value& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_string();
  return parse_date_order(std::string_view(s.data(), s.size()));
}

// The "dateOrder" of a mapping object.
std::optional<DateOrder> mapping_date_order(const boost::json::value& mapping) {
  auto* obj = mapping.if_object();
  // A saved mapping that is null or otherwise not an object counts as having no order, not as an
  // error.
  if (!obj) return std::nullopt;
  auto it = obj->find("dateOrder");
  return it == obj->end() ? std::nullopt : date_order_value(it->value());
}

}  // namespace

std::optional<DateTimeFields> match_date_time(std::string_view format, std::string_view text) {
  // A format with a day in it is taken as a full date. Otherwise "%H:%M" on "09:30" is matched as
  // "%Y-%m-%d %H:%M" on "2000-01-01 09:30", which lets the matcher's date test pass.
  if (format.find("%d") != std::string_view::npos) return match(format, text);
  // A time of day alone: read on a day that exists, whose fields are then dropped.
  auto f = match("%Y-%m-%d " + std::string(format), "2000-01-01 " + std::string(text));
  if (f) f->year = f->month = f->day = 0;
  return f;
}

std::optional<std::string> read_datetime_format(std::string_view text, std::string_view format) {
  // The text is not trimmed here, so blanks around it fail the match unless the format has spaces
  // there too.
  auto f = match(format, text);
  if (!f) return std::nullopt;
  return write_date_time(*f, 3);
}

ImportDateTime parse_import_datetime(std::string_view input, bool day_first) {
  std::string_view s = text::trim(input);
  // `day_first` is a preference, not a rule. 04/03/2024 fits both lists and follows it, while
  // 25/12/2024 is 25 December either way, since 25 fails as a month and the other list is then
  // tried.
  const auto& first = day_first ? kDayFirstDateTimes : kMonthFirstDateTimes;
  const auto& second = day_first ? kMonthFirstDateTimes : kDayFirstDateTimes;
  std::optional<Fields> f = first_match(kFixedDateTimes, s);
  if (!f) f = first_match(first, s);
  if (!f) f = first_match(second, s);
  if (f) {
    // The formats hold one colon without seconds and two with them, so the count tells which form
    // was read: "10:30" stays without seconds instead of gaining ":00".
    std::size_t colons = static_cast<std::size_t>(std::count(s.begin(), s.end(), ':'));
    return {write_date_time(*f, colons == 1 ? 2 : 3), true};
  }
  const auto& first_dates = day_first ? kDayFirstDates : kMonthFirstDates;
  const auto& second_dates = day_first ? kMonthFirstDates : kDayFirstDates;
  f = first_match(kFixedDates, s);
  if (!f) f = first_match(first_dates, s);
  if (!f) f = first_match(second_dates, s);
  if (f) return {write_date(*f), false};
  // Text no format reads comes back trimmed, with the same false as a plain date, so the flag
  // alone does not tell the two apart.
  return {std::string(s), false};
}

bool starts_with_iso_date(std::string_view text) {
  if (text.size() < 10) return false;
  std::string_view head = text.substr(0, 10);
  if (head[4] != '-' || head[7] != '-') return false;
  // The matcher also takes months and days of one digit; testing each place first insists on the
  // padded form. Whatever follows the tenth character is not looked at.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(head[i])) return false;
  // The shape is already right here, so this only turns down days that do not exist, such as
  // 2024-02-30.
  return match("%Y-%m-%d", head).has_value();
}

std::optional<DateOrder> parse_date_order(std::string_view text) {
  // The comparison is exact; "MDY" gives no order.
  if (text == "mdy") return DateOrder::MonthFirst;
  if (text == "dmy") return DateOrder::DayFirst;
  return std::nullopt;
}

DateOrderGuess detect_date_order(const std::vector<ImportRow>& rows, const std::vector<std::size_t>& date_columns) {
  // A number above 12 cannot be a month, so one such cell shows the order for all the columns
  // together: 25/12/2024 sets first_high, 12/25/2024 sets second_high.
  bool first_high = false;
  bool second_high = false;
  std::optional<std::string> example;
  for (const auto& row : rows) {
    for (std::size_t column : date_columns) {
      if (column >= row.cells.size()) continue;
      std::string_view cell = text::trim(row.cells[column]);
      // Cuts off a time of day: "03/04/2024 10:30" leaves "03/04/2024".
      std::string_view part = cell.substr(0, cell.find_first_of("T "));
      char sep = part.find('/') != std::string_view::npos ? '/' : '-';
      // Up to four pieces: a fourth means the date is not a/b/yyyy. Held in place, as this
      // runs for every row of a file.
      std::array<std::string_view, 4> pieces;
      std::size_t count = 0;
      for (std::size_t start = 0;;) {
        std::size_t at = part.find(sep, start);
        pieces[count++] = part.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        // Stopping after the fourth piece also keeps the index inside the array.
        if (at == std::string_view::npos || count > 3) break;
        start = at + 1;
      }
      // Dates that read the same in either order say nothing and are passed over: 2024-03-04 ends
      // in a piece of two characters, and 03.04.2024 has no separator to split at.
      if (count != 3 || pieces[2].size() != 4) continue;
      auto a = small_number(pieces[0]);
      auto b = small_number(pieces[1]);
      if (!a || !b) continue;
      first_high = first_high || *a >= 13;
      second_high = second_high || *b >= 13;
      // Keeps the first date that truly has two readings. 05/05/2024 is skipped, because both
      // orders give the same day.
      if (!example && *a <= 12 && *b <= 12 && *a != *b) example = std::string(part);
    }
  }
  // When both flags are set the cells contradict each other and neither order is decided; an
  // ambiguous example, if there is one, then becomes the question.
  if (first_high && !second_high) return {DateOrderGuess::Kind::Decided, DateOrder::DayFirst, {}};
  if (second_high && !first_high) return {DateOrderGuess::Kind::Decided, DateOrder::MonthFirst, {}};
  // The order given here is only a filler; settle_date_order reads the example alone for this
  // kind.
  if (example) return {DateOrderGuess::Kind::Ask, DateOrder::MonthFirst, std::move(*example)};
  return {};
}

std::optional<std::size_t> find_exit_time_header(const std::vector<std::string>& headers,
                                                 std::optional<std::size_t> date_column) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // Leaves out the column already used as the date, so that one column is not taken for both
    // ends of a trade.
    if (date_column && *date_column == i) continue;
    std::string_view h = text::trim(headers[i]);
    // The leftmost header that bears one of the names wins, whatever the order of the names.
    for (auto name : kExitTimeNames)
      if (text::ascii_iequals(h, name)) return i;
  }
  return std::nullopt;
}

SettledDateOrder settle_date_order(const ImportTable& table, boost::json::object& mapping,
                                   const boost::json::value& saved_mapping) {
  std::vector<std::size_t> columns;
  std::optional<std::size_t> date_column = mapped_column(mapping, "date");
  if (date_column) columns.push_back(*date_column);
  for (std::size_t i = 0; i < table.headers.size(); ++i) {
    if (text::ascii_iequals(text::trim(table.headers[i]), "entry time")) {
      // This may be the mapped date column again. Reading it twice is harmless, as detection only
      // sets flags and keeps its first example.
      columns.push_back(i);
      break;
    }
  }
  if (auto exit = find_exit_time_header(table.headers, date_column)) columns.push_back(*exit);

  std::optional<DateOrder> explicit_order;
  // Any text under "dateOrder" in the new mapping shuts out the saved one, even text that names no
  // order; a value that is not text, such as null, lets the saved order through.
  if (auto it = mapping.find("dateOrder"); it != mapping.end() && it->value().is_string())
    explicit_order = date_order_value(it->value());
  else
    explicit_order = mapping_date_order(saved_mapping);

  DateOrderGuess guess = detect_date_order(table.rows, columns);
  SettledDateOrder out;
  std::optional<DateOrder> order = explicit_order;
  // What the cells prove outranks an order chosen or saved earlier: with "mdy" saved, a file
  // holding 25/12/2024 and no cell against it is still read day first.
  if (guess.kind == DateOrderGuess::Kind::Decided) order = guess.order;
  // The question is passed on even when an explicit order exists, and that order is applied below
  // all the same.
  if (guess.kind == DateOrderGuess::Kind::Ask) out.question = guess.example;
  // With no order from either source the mapping is left untouched, so nothing undecided is
  // written into it.
  if (order) {
    mapping["dateOrder"] = *order == DateOrder::DayFirst ? "dmy" : "mdy";
    out.day_first = *order == DateOrder::DayFirst;
  }
  return out;
}

}  // namespace quillmark::core::import
