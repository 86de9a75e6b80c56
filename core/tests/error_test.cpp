/*
 * Checks the text that describe_error and debug_error produce for core errors, with the expected
 * messages written out in full.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmark::core;

TEST(CoreError, TextsDifferOnlyInTheirPrefix) {
  struct Case { CoreError e; const char* text; };
  const Case cases[] = {
      {CoreError::validation("Invalid settings key"), "Invalid settings key"},
      {CoreError::database("Query returned no rows"), "Database error: Query returned no rows"},
      {CoreError::json("EOF while parsing a value at line 1 column 0"),
       "Invalid data: EOF while parsing a value at line 1 column 0"},
      {CoreError::io("denied"), "File error: denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_error(c.e), c.text);
}

// ENOENT is 2 on Linux, so the text ends with that number after the system's own message. The
// debug form shows the error kind and the bare message, without the "Database error: " prefix.
TEST(CoreError, OsErrorsCarryTheSystemNumber) {
  EXPECT_EQ(describe_error(CoreError::os(ENOENT)), "File error: No such file or directory (os error 2)");
  EXPECT_EQ(debug_error(CoreError::database("x")), "Database(x)");
}
