// English names of weekdays and months, as every label of a day, week or month writes them
// ("Mon 5 Feb 2024", "February 2024"). One table for every screen that names dates.
#pragma once

#include <array>
#include <chrono>
#include <string_view>

namespace quillmark::core {

// Monday first, as ISO weeks run.
inline constexpr std::array<std::string_view, 7> kWeekdayShortNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
inline constexpr std::array<std::string_view, 7> kWeekdayNames{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                               "Friday", "Saturday", "Sunday"};
inline constexpr std::array<std::string_view, 12> kMonthShortNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::array<std::string_view, 12> kMonthNames{"January", "February", "March",     "April",
                                                              "May",     "June",     "July",      "August",
                                                              "September", "October", "November", "December"};

// "Mon" .. "Sun" for a valid weekday.
inline std::string_view weekday_short_name(std::chrono::weekday w) { return kWeekdayShortNames[w.iso_encoding() - 1]; }
// "Jan" .. "Dec" and "January" .. "December" for a valid month.
inline std::string_view month_short_name(std::chrono::month m) { return kMonthShortNames[unsigned(m) - 1]; }
inline std::string_view month_name(std::chrono::month m) { return kMonthNames[unsigned(m) - 1]; }

}  // namespace quillmark::core
