// Opening a workbook by its content, and the text of one cell.
#include "core/import/readers/workbook.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/import/numbers.h"
#include "core/import/readers/formats.h"
#include "core/import/readers/package.h"
#include "core/text.h"

namespace quillmark::core::import {

// Chooses the reader from the content alone, so a wrongly named extension doesn't matter. A
// compound file goes to the XLS reader and a ZIP package to ODS, XLSB or XLSX. Failures come back
// as text that the caller puts after its own message.
std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(std::span<const std::byte> bytes,
                                                                    const WorkbookLimits& limits) {
  using namespace workbook;
  static constexpr unsigned char kCompoundFile[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.size() >= sizeof kCompoundFile && std::memcmp(bytes.data(), kCompoundFile, sizeof kCompoundFile) == 0) {
    return open_xls(bytes, limits);
  }
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "PK", 2) != 0) {
    return std::unexpected<std::string>("the file is neither a ZIP package nor a compound file");
  }
  auto package = ZipPackage::open(bytes, limits);
  if (!package) return std::unexpected(package.error());
  // This test must come before main_document, which needs the root relationships that an ODS
  // package lacks. A package holding both entries is treated as an Office workbook.
  if (package->has("content.xml") && !package->has("_rels/.rels")) return open_ods(std::move(*package));
  auto main = main_document(*package);
  if (!main) return std::unexpected(main.error());
  // The main part's ending separates the two Office forms, as in "xl/workbook.bin" against
  // "xl/workbook.xml".
  if (main->ends_with(".bin")) return open_xlsb(std::move(*package));
  return open_xlsx(std::move(*package));
}

namespace {

std::string float_text(double v) {
  // Below 1e15 a double holds whole numbers exactly and the cast fits, so 1200.0 gives "1200"
  // without a decimal point. Fractions, larger values and non-finite ones go to plain_decimal.
  if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::trunc(v)) {
    return std::to_string(static_cast<long long>(v));  // -0.0 gives "0"
  }
  return plain_decimal(v);
}

constexpr std::int64_t kMsPerDay = 86'400'000;

// Milliseconds since 1899-12-30 00:00 as date text, or nothing outside years 0 to 9999.
std::optional<std::string> date_time_text(std::int64_t ms) {
  using namespace std::chrono;
  std::int64_t days = ms / kMsPerDay;
  std::int64_t rest = ms % kMsPerDay;
  // Division truncates toward zero, so times before the epoch are moved to the day below: -1 ms
  // becomes day -1 with 86,399,999 ms left, which is 1899-12-29 23:59:59.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  constexpr sys_days kEpoch = sys_days(year{1899} / December / 30);
  year_month_day date{kEpoch + std::chrono::days(days)};
  int y = static_cast<int>(date.year());
  if (!date.ok() || y < 0 || y > 9999) return std::nullopt;
  char buf[32];
  std::int64_t seconds = rest / 1000;
  // Midnight is written as a date alone. Milliseconds are cut off, yet a rest of 1 ms still prints
  // 00:00:00.
  if (rest == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", y, static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  }
  return std::string(buf);
}

std::optional<std::string> serial_text(double serial, bool date1904) {
  if (!std::isfinite(serial)) return std::nullopt;
  // This shift makes serial 0 of the 1904 system 1904-01-01. It has to precede the test below, or
  // small 1904 serials would also gain the extra day.
  if (date1904) serial += 1462;
  // The 1900 system counts a 29 February 1900 that never was.
  if (serial < 60) serial += 1;
  // Rounding to whole milliseconds absorbs floating-point error: 45000.5 becomes 3,888,043,200,000
  // ms, which is 2023-03-15 12:00:00.
  double ms = std::round(serial * static_cast<double>(kMsPerDay));  // halves away from zero
  // Keeps the cast to a 64-bit integer in range.
  if (std::fabs(ms) > 1e15) return std::nullopt;
  return date_time_text(static_cast<std::int64_t>(ms));
}

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// YYYY-MM-DDTHH:MM:SS with an optional fraction of a second.
std::optional<std::string> iso_text(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The length test comes before the separators are indexed. A bare date such as "2024-03-05" is
  // too short and gives nothing.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  bool fraction_zero = true;
  if (s.size() > 19) {
    if (s[19] != '.' || s.size() == 20) return std::nullopt;
    for (std::size_t i = 20; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      // The fraction isn't printed, but a non-zero one keeps the time: "2024-03-05T00:00:00.5"
      // gives "2024-03-05 00:00:00", while ".000" gives the date alone.
      if (s[i] != '0') fraction_zero = false;
    }
  }
  using namespace std::chrono;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Digits alone don't make a date: 30 February or hour 24 is rejected here, and the cell keeps
  // its original text.
  if (!date.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  char buf[32];
  if (h == 0 && mi == 0 && sec == 0 && fraction_zero) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
  }
  return std::string(buf);
}

}  // namespace

// Never fails: a date that can't be formatted falls back to its number or its original text, and
// error and empty cells give an empty string.
std::string cell_text(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Integer:
      return std::to_string(cell.integer);
    case Cell::Kind::Float:
      return float_text(cell.number);
    case Cell::Kind::Text:
      return std::string(text::trim(cell.text));
    case Cell::Kind::Boolean:
      return cell.boolean ? "true" : "false";
    case Cell::Kind::DateTime:
      // Elapsed times skip the calendar and stay a count of days, so 36 hours reads "1.5".
      if (!cell.duration) {
        if (auto t = serial_text(cell.number, cell.date1904)) return *t;
      }
      return float_text(cell.number);
    case Cell::Kind::IsoDateTime:
      if (auto t = iso_text(cell.text)) return *t;
      return cell.text;
    case Cell::Kind::IsoDuration:
      return cell.text;
    case Cell::Kind::Error:
    case Cell::Kind::Empty:
      break;
  }
  return {};
}

}  // namespace quillmark::core::import
