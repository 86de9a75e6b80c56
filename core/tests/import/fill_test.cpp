#include "core/import/fill.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>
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

// A list read back straight from its own written text gives what the general reader gives
// for the same list (reached here through white space around it), for every kind of text
// and number a fill holds; and a text in any other form still reads, or fails, as it did.
TEST(FillRecord, ReadsItsOwnTextAsTheGeneralReaderDoes) {
  std::vector<Fill> plain;
  const double numbers[] = {0.0, -0.0, 1e-7, 123456789012.5, 1e300, -2.5, 5e-324, 9007199254740993.0};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    Fill f = sample();
    f.qty = numbers[i];
    f.price = -numbers[i];
    f.fill_qty = numbers[(i + 3) % std::size(numbers)];
    f.commission = i % 2 ? FillAmount(numbers[i]) : FillAmount();
    if (i % 3 == 0) f.stop = numbers[i];
    if (i % 3 == 1) f.target = std::numeric_limits<double>::quiet_NaN();  // written null, read empty
    if (i % 4 == 0) f.file_account = "Copy-B";
    f.id = std::string(i * 5, 'q');
    plain.push_back(f);
  }
  // Texts the quick reading leaves to the general reader: escapes and other than ASCII.
  std::vector<Fill> other = plain;
  other[2].label = "Say \"hi\"";
  std::vector<Fill> accented = plain;
  accented[5].account = "Compte démo";
  for (const auto* list : {&plain, &other, &accented}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, list->size()}) {
      std::vector<Fill> some(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(n));
      std::string text = fills_to_json_text(some);
      std::vector<Fill> straight;
      auto used = read_written_fills(text, straight);
      EXPECT_EQ(used.has_value(), list == &plain || n < 3) << n;
      auto quick = fills_from_json_text(text);
      auto general = fills_from_json_text(" " + text);
      ASSERT_TRUE(quick) << quick.error().message;
      ASSERT_TRUE(general) << general.error().message;
      EXPECT_EQ(*quick, *general) << n;
      ASSERT_EQ(quick->size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::signbit((*quick)[i].qty), std::signbit(some[i].qty)) << i;
        EXPECT_EQ((*quick)[i].label, some[i].label) << i;
        EXPECT_EQ((*quick)[i].account, some[i].account) << i;
      }
    }
  }
  // The written form read whole, but with a quantity that was not finite, or cut short:
  // the general reader's failure and position.
  Fill broken = sample();
  broken.qty = std::numeric_limits<double>::infinity();
  auto refused = fills_from_json_text(fills_to_json_text({broken}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid type: null, expected f64 at line 1 column 106");
  std::string whole = fills_to_json_text({sample()});
  auto cut = fills_from_json_text(whole.substr(0, whole.size() - 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "EOF while parsing an object at line 1 column " + std::to_string(whole.size() - 2));

  std::vector<Fill> appended;
  EXPECT_EQ(read_written_fills(whole + R"(,"more":1})", appended), whole.size());
  EXPECT_EQ(appended, std::vector<Fill>{sample()});
  appended.clear();
  EXPECT_FALSE(read_written_fills(R"([{"id":"7","qty":2}])", appended));
}

// Texts of every length around the record's own room, copied, moved and assigned from
// parts of themselves (a trimmed text written back), never lose or mix characters.
template <class Text>
void check_texts_of_every_length() {
  for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 22u, 23u, 24u, 25u, 200u}) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    Text held = text;
    EXPECT_EQ(held, text) << n;
    Text copy = held;
    Text moved = std::move(held);
    EXPECT_TRUE(held.empty()) << n;
    EXPECT_EQ(copy, text) << n;
    EXPECT_EQ(moved, text) << n;
    const Text& same = moved;
    moved = same;
    EXPECT_EQ(moved, text) << n;
    copy = std::string_view(copy).substr(n / 2);  // a part of itself
    EXPECT_EQ(copy, text.substr(n / 2)) << n;
    held = copy;
    copy = "x";
    EXPECT_EQ(held, text.substr(n / 2)) << n;
    EXPECT_EQ(copy, "x");
  }
  std::vector<Text> grown;
  for (int i = 0; i < 100; ++i) grown.emplace_back(std::string(static_cast<std::size_t>(i), 'q'));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(grown[static_cast<std::size_t>(i)].size(), static_cast<std::size_t>(i));
  EXPECT_LT(Text("ES"), Text("NQ"));
  EXPECT_EQ(Text("Row 2") + ": skipped", "Row 2: skipped");
}

// Texts of every length around the record's own room, copied, moved and assigned from
// parts of themselves (a trimmed text written back), never lose or mix characters.
TEST(FillText, HoldsTextsOfAnyLengthThroughCopiesMovesAndSelfAssignment) {
  check_texts_of_every_length<FillText>();
  check_texts_of_every_length<ShortFillText>();
  EXPECT_EQ(FillText("2024-03-04 09:30:00"), ShortFillText("2024-03-04 09:30:00"));
}

// An amount left out is told apart from every stated value, NaN and zero included.
TEST(FillText, AmountsTellAbsentFromEveryValue) {
  FillAmount none;
  EXPECT_FALSE(none);
  EXPECT_EQ(std::optional<double>(none), std::nullopt);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : {0.0, -0.0, -1.5, nan, std::numeric_limits<double>::infinity()}) {
    FillAmount a = v;
    ASSERT_TRUE(a) << v;
    EXPECT_FALSE(a == none) << v;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*a), std::bit_cast<std::uint64_t>(v));
    FillAmount scaled = *a * 2 / 2;  // arithmetic on a stated NaN stays stated
    EXPECT_TRUE(scaled) << v;
  }
  FillAmount a = std::optional<double>(2.5);
  EXPECT_EQ(a.value_or(0), 2.5);
  a.reset();
  EXPECT_EQ(a.value_or(7), 7);
  EXPECT_EQ(a, FillAmount(std::nullopt));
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
