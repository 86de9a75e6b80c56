// The quick reading of a trade's opening time agrees with the full one on every form.
#include "core/metrics/opening_time.h"

#include <gtest/gtest.h>

#include "core/trade.h"
#include "core/trade_journal.h"

namespace quillmark::core::metrics {
namespace {

// The full reading is the reference, so the table holds no expected times. A mistake made by both
// readings would pass the loop, which is why the last check uses fixed numbers.
TEST(OpeningTime, AgreesWithTheFullReading) {
  struct Case {
    const char* entry_time;
    const char* date;
    const char* source;
  };
  // The forms sit at the edges: either separator, an empty entry time with a date, midnight,
  // values just past their range, stray spaces and missing digits.
  const Case cases[] = {
      {"2025-03-05 09:31:07", "", ""},
      {"2025-03-05T23:59:59", "", ""},
      {"", "2025-03-05 14:00:00", ""},
      {"2025-03-05 00:00:00", "", ""},
      {"2025-03-05 00:00:00", "", "manual-entry"},
      {"2025-03-05 00:00:01", "", "manual-entry"},
      {"2025-03-05 24:00:00", "", ""},
      {"2025-03-05 12:60:00", "", ""},
      {"2025-03-05 12:00:60", "", ""},
      {" 2025-03-05 09:30:00", "", ""},
      {"2025-03-05 09:30:00 ", "", ""},
      {"2025-03-05 9:30:00", "", ""},
      {"2025-03-05 09:30", "", ""},
      {"2025-3-5 09:30:00x", "", ""},
      {"x025-03-05 09:30:00", "", ""},
      {"2025-03-05", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    Trade t;
    t.entry_time = c.entry_time;
    t.date = c.date;
    // The source matters at midnight, where a manual trade can count as having no time.
    t.pnl_source = c.source;
    EXPECT_EQ(opening_time_of_day(t), trade_time_of_day(t)) << '"' << c.entry_time << "\" \"" << c.date << '"';
  }
  Trade t;
  t.entry_time = "2025-03-05 09:31:07";
  EXPECT_EQ(opening_time_of_day(t), (TimeOfDay{9, 31, 7}));
}

}  // namespace
}  // namespace quillmark::core::metrics
