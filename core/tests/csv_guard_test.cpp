/*
 * Checks that an apostrophe goes before a cell that a spreadsheet could run as a formula, and that
 * other cells pass unchanged.
 */
#include "core/csv_guard.h"

#include <gtest/gtest.h>

namespace quillmark::core {
namespace {

// The first character decides: "-5" is marked although it is a number, while "1-2" and " =1" are
// not.
TEST(CsvGuard, MarksFormulaStartersAsText) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"-5", "'-5"},
      {"@x", "'@x"},
      {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "'\r=1"},
      {"'=1", "'=1"},  // already guarded: the apostrophe is not doubled
      {" =1", " =1"},
      {"é=", "é="},
      {"", ""},
      {"ES", "ES"},
      {"1-2", "1-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(guard_csv_cell(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quillmark::core
