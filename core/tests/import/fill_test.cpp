#include "core/import/fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmark::core::import {
namespace {

Fill sample() {
  Fill f;
  f.id = "E-1";
  f.key = "E-1";
  f.time = "2024-03-04 09:30:00";
  f.symbol = "NQH4";
  f.account = "A1";
  f.buy = true;
  f.qty = 2;
  f.price = 18000.25;
  f.fees = 0.1;
  f.swap = -1.5;
  f.profit = 0;
  f.direction = "in";
  f.label = "Row 2";
  f.fill_qty = 3;
  return f;
}

TEST(FillRecord, WritesAndReadsBackExactly) {
  Fill plain = sample();
  Fill bracketed = sample();
  bracketed.key = "";
  bracketed.buy = false;
  bracketed.qty = 0.1 + 0.2;
  bracketed.stop = 17990.5;
  bracketed.target = std::numeric_limits<double>::infinity();
  bracketed.file_account = "Copy-A";
  std::string text = fills_to_json_text({plain, bracketed});
  EXPECT_EQ(text.substr(0, text.find('}') + 1),
            R"([{"id":"E-1","key":"E-1","time":"2024-03-04 09:30:00","symbol":"NQH4","account":"A1","buy":true,)"
            R"("qty":2.0,"price":18000.25,"commission":null,"fees":0.1,"swap":-1.5,"profit":0.0,"direction":"in",)"
            R"("label":"Row 2","fillQty":3.0})");
  EXPECT_NE(text.find(R"("stop":17990.5,"target":null,"fileAccount":"Copy-A"})"), std::string::npos);

  auto back = fills_from_json_text(" \n" + text + "\n");
  ASSERT_TRUE(back) << back.error().message;
  bracketed.target.reset();  // not finite: written as null, read back empty
  EXPECT_EQ(*back, (std::vector<Fill>{plain, bracketed}));
}

TEST(FillRecord, ReadsLenientlyAndRefusesWhatIsWrong) {
  struct Case {
    std::string_view text;
    std::string_view error;  // "" when it reads
  };
  const Case cases[] = {
      {R"([{"id":"7","qty":2,"side":"buy","Qty":{"x":[1,1]},"fees":null}])", ""},
      {R"([["a","b"]])", ""},
      {R"([{"qty":1,"qty":2}])", "duplicate field `qty` at line 1 column 15"},
      {R"([{"qty":null}])", "invalid type: null, expected f64 at line 1 column 12"},
      {R"([{"id":null}])", "invalid type: null, expected a string at line 1 column 11"},
      {R"([{"buy":1}])", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"([5])", "invalid type: integer `5`, expected struct Fill at line 1 column 2"},
      {R"([["","","","","",false,1,1,null,null,null,null,"","",1,null,null,"x"]])", ""},
      {R"([["","","","","",false,1,1,null,null,null,null,"","",1,null,null,"x",""]])",
       "invalid length 19, expected fewer elements in array at line 1 column 72"},
      // An object is no list, empty or not: a damaged row stops the reader rather than
      // reading as no fills at all.
      {R"({"id":"x"})", "invalid type: map, expected a sequence at line 1 column 1"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected a sequence at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = fills_from_json_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
      EXPECT_EQ(r.error().kind, ErrorKind::Json);
    }
  }
  auto read = fills_from_json_text(R"([{"id":"7","qty":2,"side":"buy","fees":null},["a","b"]])");
  ASSERT_TRUE(read);
  Fill first;
  first.id = "7";
  first.qty = 2;
  Fill second;
  second.id = "a";
  second.key = "b";
  EXPECT_EQ(*read, (std::vector<Fill>{first, second}));
}

TEST(FillRecord, DropsFillsByKey) {
  std::vector<Fill> fills(4);
  fills[0].key = "a";
  fills[2].key = "b";
  fills[3].key = "c";
  drop_fills_by_key(fills, {""});
  ASSERT_EQ(fills.size(), 3u);
  drop_fills_by_key(fills, {"a", "c", "zz"});
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].key, "b");
  drop_fills_by_key(fills, {});
  EXPECT_EQ(fills.size(), 1u);
}

}  // namespace
}  // namespace quillmark::core::import
