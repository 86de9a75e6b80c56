/*
 * Checks how dates in an import file become one sortable text form, and how the file's day and
 * month order is found. Single texts are read with a given order or a broker's format string. The
 * order itself is first guessed from the cells of the date columns, then settled together with the
 * column mapping and the saved mapping. Settling may write the order into the mapping and may
 * leave a question for the user.
 */
#include "core/import/dates.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"

namespace quillmark::core::import {
namespace {

TEST(ImportDates, ReadsEveryFormInItsOrder) {
  struct Case {
    std::string_view in;
    std::string_view month_first, day_first;
    bool has_time;
  };
  // The flag matters only while both readings are possible: 03/04/2024 gives March 4 or April 3,
  // but 13/02/2024 is February 13 under either flag, as there is no month 13. Seconds appear in
  // the result only if the text had them. In the 12-hour form 12:05 am becomes 00:05, and 13:05 PM
  // is refused, so the text comes back as it was.
  const Case cases[] = {
      {"03/04/2024 1:05 PM", "2024-03-04 13:05", "2024-04-03 13:05", true},
      {"03/04/2024 9:30:00 AM", "2024-03-04 09:30:00", "2024-04-03 09:30:00", true},
      {"3/4/2024 12:05 am", "2024-03-04 00:05", "2024-04-03 00:05", true},
      {"03-04-2024 23:59:59", "2024-03-04 23:59:59", "2024-04-03 23:59:59", true},
      // Fixed forms whatever the flag.
      {"2024-03-04T09:30:15", "2024-03-04 09:30:15", "2024-03-04 09:30:15", true},
      {"2024-03-04 09:30", "2024-03-04 09:30", "2024-03-04 09:30", true},
      {"2024.03.04 9:30:00", "2024-03-04 09:30:00", "2024-03-04 09:30:00", true},
      {"04.03.2024 09:30", "2024-03-04 09:30", "2024-03-04 09:30", true},
      {"  2024-03-04 ", "2024-03-04", "2024-03-04", false},
      {"2024.03.04", "2024-03-04", "2024-03-04", false},
      {"13/02/2024", "2024-02-13", "2024-02-13", false},
      {"02/13/2024 10:00", "2024-02-13 10:00", "2024-02-13 10:00", true},
      // Not calendar dates, or not the whole text: unchanged (trimmed).
      {"31/04/2024", "31/04/2024", "31/04/2024", false},
      {"2023-02-29", "2023-02-29", "2023-02-29", false},
      {"2024-02-29", "2024-02-29", "2024-02-29", false},
      {"2024-03-04 24:00", "2024-03-04 24:00", "2024-03-04 24:00", false},
      {"2024-03-04 09:30:00.5", "2024-03-04 09:30:00.5", "2024-03-04 09:30:00.5", false},
      {"24-03-04", "24-03-04", "24-03-04", false},
      {"02024-03-04", "02024-03-04", "02024-03-04", false},
      {"03/04/2024 13:05 PM", "03/04/2024 13:05 PM", "03/04/2024 13:05 PM", false},
      {" yesterday ", "yesterday", "yesterday", false},
  };
  for (const auto& c : cases) {
    auto mdy = parse_import_datetime(c.in, false);
    auto dmy = parse_import_datetime(c.in, true);
    EXPECT_EQ(mdy.text, c.month_first) << c.in;
    EXPECT_EQ(dmy.text, c.day_first) << c.in;
    EXPECT_EQ(mdy.has_time, c.has_time) << c.in;
  }
  // A valid leap day.
  EXPECT_EQ(parse_import_datetime("29/02/2024", true).text, "2024-02-29");
}

// Builds rows of one cell each, numbered from 2 because the header is record 1 of a table.
std::vector<ImportRow> date_rows(std::initializer_list<std::string> cells) {
  std::vector<ImportRow> rows;
  std::uint64_t n = 2;
  for (const auto& c : cells) rows.push_back({n++, {c}});
  return rows;
}

TEST(ImportDates, GuessesTheDateOrder) {
  using K = DateOrderGuess::Kind;
  struct Case {
    std::initializer_list<std::string> cells;
    K kind;
    DateOrder order;
    std::string example;
  };
  // A first number above 12 proves day first, a second one above 12 proves month first. With 13/02
  // and 02/13 in one file the proofs cancel out: the guess is Undecided, or Ask if another cell
  // such as 02/03/2024 reads both ways. The example is the first such cell, without its time.
  // 04/04/2024 is the same day in both orders, so it raises no question.
  const Case cases[] = {
      {{"13/02/2024", "02/03/2024"}, K::Decided, DateOrder::DayFirst, ""},
      {{"02/13/2024 10:00", "02/03/2024"}, K::Decided, DateOrder::MonthFirst, ""},
      {{"13/02/2024", "02/13/2024"}, K::Undecided, DateOrder::MonthFirst, ""},
      {{"13/02/2024", "02/13/2024", "02/03/2024T09:00", "05/06/2024"}, K::Ask, DateOrder::MonthFirst, "02/03/2024"},
      {{"04/04/2024", "2024-03-04", "2024-13-04"}, K::Undecided, DateOrder::MonthFirst, ""},
      {{"+3-4-2024", "1/2/24", "1/2/2024/5"}, K::Ask, DateOrder::MonthFirst, "+3-4-2024"},
  };
  for (const auto& c : cases) {
    auto rows = date_rows(c.cells);
    rows.push_back({99, {}});  // a row without the date cell is passed over
    auto g = detect_date_order(rows, {0});
    EXPECT_EQ(g.kind, c.kind) << *c.cells.begin();
    // The order is compared only for a decided guess; the MonthFirst in the other cases just fills
    // the field.
    if (c.kind == K::Decided) {
      EXPECT_EQ(g.order, c.order);
    }
    EXPECT_EQ(g.example, c.example);
  }
  // Only the exact lower-case codes are read, so "DMY" gives no order.
  EXPECT_EQ(parse_date_order("dmy"), DateOrder::DayFirst);
  EXPECT_EQ(parse_date_order("mdy"), DateOrder::MonthFirst);
  EXPECT_EQ(parse_date_order("DMY"), std::nullopt);
}

TEST(ImportDates, SettlesTheOrderOfAMappedFile) {
  // The mapped date column holds a year-first date, which says nothing about the order. The
  // evidence comes from the entry time and close date columns, found by their headers whatever the
  // case and outer spaces.
  ImportTable table{{"Date", "Symbol", " entry TIME ", "Close Date"}, {}};
  table.rows = {{2, {"2024-03-04", "ES", "05/06/2024", "07/08/2024"}}};
  struct Case {
    std::string_view mapping, saved, third_cell;
    bool day_first;
    std::optional<std::string> question;
    std::string_view date_order;  // written into the mapping, "" for none
  };
  // A third_cell with a bar fills two cells: the text before it goes to column 2, the text after
  // it to column 3. Without a bar, column 3 keeps 07/08/2024, which reads both ways.
  const Case cases[] = {
      // The file's own dates decide, over an explicit order.
      {R"({"date":0,"dateOrder":"mdy"})", "null", "13/06/2024", true, std::nullopt, "dmy"},
      // Both ways readable: the explicit order applies and the question is still asked.
      {R"({"date":0,"dateOrder":"dmy"})", "null", "05/06/2024", true, "05/06/2024", "dmy"},
      // No explicit order of its own: the saved mapping's.
      {R"({"date":0,"dateOrder":null})", R"({"dateOrder":"dmy"})", "05/06/2024", true, "05/06/2024", "dmy"},
      {R"({"date":0})", "null", "05/06/2024", false, "05/06/2024", ""},
      // The exit time column counts too: 13 in it decides.
      {R"({"date":0})", "null", "05/06/2024|13/08/2024", true, std::nullopt, "dmy"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so a column 3 replaced in one case does not reach the next.
    ImportTable t = table;
    // The row's cells view these texts, which outlive the settling.
    std::string third(c.third_cell), fourth;
    if (auto bar = third.find('|'); bar != std::string::npos) {
      // The part after the bar must be taken before third is cut down to the part in front of it.
      fourth = third.substr(bar + 1);
      t.rows[0].cells[3] = fourth;
      third = third.substr(0, bar);
    }
    // Set only after third has its final text, since a view taken earlier would keep the old
    // length.
    t.rows[0].cells[2] = third;
    // A copy of its own, because settling writes the order found into this object, and the checks
    // below read it there.
    auto mapping = json::parse(c.mapping)->as_object();
    auto settled = settle_date_order(t, mapping, *json::parse(c.saved));
    EXPECT_EQ(settled.day_first, c.day_first) << c.mapping;
    EXPECT_EQ(settled.question, c.question) << c.mapping;
    if (c.date_order.empty()) EXPECT_TRUE(!mapping.contains("dateOrder") || mapping.at("dateOrder").is_null());
    else EXPECT_EQ(mapping.at("dateOrder"), boost::json::value(c.date_order)) << c.mapping;
  }
  // The second argument is a column to pass over: with 0 taken, the search goes on to "Time Close"
  // at index 1.
  EXPECT_EQ(find_exit_time_header({"Close Time", "Time Close"}, 0), 1u);
  EXPECT_EQ(find_exit_time_header({"Close Time"}, std::nullopt), 0u);
  EXPECT_EQ(find_exit_time_header({"Closed"}, std::nullopt), std::nullopt);
}

TEST(ImportDates, ReadsABrokersOwnTimeFormat) {
  struct Case {
    std::string_view text, format;
    std::optional<std::string> out;
  };
  // The whole text must fit the format, and the date must exist. Day 7 may lack its zero, and
  // month names match in any case, but "Agu" is no English month name. Seconds are written even if
  // the format has none, so 14:30 becomes 14:30:00. A failed read gives nullopt, not the text
  // itself as parse_import_datetime does.
  const Case cases[] = {
      {"15/03/2024 09:30:05", "%d/%m/%Y %H:%M:%S", "2024-03-15 09:30:05"},
      {"07 Aug 2026 21:50:45", "%d %b %Y %H:%M:%S", "2026-08-07 21:50:45"},
      {"7 AUG 2026 21:50:45", "%d %b %Y %H:%M:%S", "2026-08-07 21:50:45"},
      {"20240305;143000", "%Y%m%d;%H%M%S", "2024-03-05 14:30:00"},
      {"2024-03-05, 14:30", "%Y-%m-%d, %H:%M", "2024-03-05 14:30:00"},
      {"07 Agu 2026 21:50:45", "%d %b %Y %H:%M:%S", std::nullopt},
      {"31/02/2024 09:30:05", "%d/%m/%Y %H:%M:%S", std::nullopt},
      {"15/03/2024 09:30:05 x", "%d/%m/%Y %H:%M:%S", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_datetime_format(c.text, c.format), c.out) << c.text;
}

}  // namespace
}  // namespace quillmark::core::import
