/*
 * Exercises the JSON layer in both directions: text is parsed, checked or read straight into
 * records, and values are written back as compact or indented text. Failures are compared as whole
 * messages with line and column, so their wording is part of what callers rely on. Where two
 * routes should agree, such as checking against parsing or reading text against reading a parsed
 * value, both run on the same inputs and are compared. The pseudo-random inputs start from fixed
 * seeds, so a failing run can be repeated.
 */
#include "core/json.h"
#include "core/json/decimals.h"
#include "core/json/pretty.h"
#include "core/json/text_cursor.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace json = quillmark::core::json;
namespace bj = boost::json;

TEST(JsonReader, FailuresNameWhatAndWhere) {
  struct Case { std::string text; const char* error; };
  // Columns count from 1 and name the offending character, while a text that ends too early gives
  // the number of characters read on that line: "[1,2" fails at column 4 and the empty text at
  // column 0. A newline starts the count again, which is why the brace on the third line is at
  // column 1.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\n\"a\":\n}", "expected value at line 3 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto r = json::parse_text(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
  // 127 nested lists are the deepest accepted. The table above has the 128th bracket refused as it
  // opens, before the missing closing brackets could matter.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse_text(deep).has_value());
  // parse wraps the failure as an "Invalid data" error, while parse_text hands back the bare text
  // and position.
  EXPECT_EQ(quillmark::core::describe_error(json::parse("").error()),
            "Invalid data: EOF while parsing a value at line 1 column 0");
}

TEST(JsonReader, NumbersKeepTheirKinds) {
  // A fraction or an exponent makes a double even when the value is whole, as in 2.0 and 1e2.
  // Integers go to int64 first, then to uint64 up to 18446744073709551615, and the twenty nines
  // exceed that and fall back to a double.
  auto v = json::parse("[5,-3,2.0,-0,18446744073709551615,1e2,99999999999999999999,\"\\u00e9\\ud83d\\ude00\"]");
  ASSERT_TRUE(v.has_value());
  const auto& a = v->as_array();
  EXPECT_TRUE(a[0].is_int64());
  EXPECT_EQ(a[1].as_int64(), -3);
  EXPECT_TRUE(a[2].is_double());
  // An integer has no negative zero, so -0 has to become a double to keep its sign.
  ASSERT_TRUE(a[3].is_double());
  EXPECT_TRUE(std::signbit(a[3].as_double()));
  EXPECT_TRUE(a[4].is_uint64());
  EXPECT_TRUE(a[5].is_double());
  EXPECT_TRUE(a[6].is_double());
  // The two surrogate escapes join into one character of four UTF-8 bytes.
  EXPECT_EQ(a[7].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonReader, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto v = json::parse("{\"a\":1,\"b\":2,\"a\":3}");
  ASSERT_TRUE(v.has_value());
  // The second "a" overwrites the value in place, so it stays ahead of "b".
  EXPECT_EQ(json::to_string(*v), "{\"a\":3,\"b\":2}");
}

TEST(JsonWriter, DoublesReadAsShortestRoundTrip) {
  struct Case { double d; const char* text; };
  // Plain digits are used from 0.00001 up to below 1e16, and an exponent outside that range. Whole
  // doubles keep ".0" so that they read back as doubles, and NaN and infinity become null because
  // JSON has no text for them.
  const Case cases[] = {
      {2.0, "2.0"}, {0.1, "0.1"}, {1e16, "1e16"}, {1e15, "1000000000000000.0"}, {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"}, {1e-5, "0.00001"}, {1e-6, "1e-6"}, {-2.5, "-2.5"}, {123456.789, "123456.789"},
      {-0.0, "-0.0"}, {1.7976931348623157e308, "1.7976931348623157e308"}, {NAN, "null"}, {INFINITY, "null"},
      {-42.0, "-42.0"}, {9007199254740991.0, "9007199254740991.0"}, {9007199254740992.0, "9007199254740992.0"},
      {4500.25, "4500.25"}, {5e-324, "5e-324"}, {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::append_double(out, c.d);
    EXPECT_EQ(out, c.text) << c.d;
  }
  // The display form writes plain digits where append_double would use an exponent.
  EXPECT_EQ(json::display_double(1e16), "10000000000000000.0");
  EXPECT_EQ(json::display_double(1.5e-7), "0.00000015");
  EXPECT_EQ(json::display_double(3.0), "3.0");
}

// Amounts in whole cents take a short path; its text must be the shortest round-trip one
// that every other amount gets, over the whole range it covers and just past it.
TEST(JsonWriter, CentAmountsReadAsShortestRoundTrip) {
  // A xorshift generator; its state must not be zero, as shifting and xoring zero gives zero for
  // good.
  std::uint64_t seed = 88172645463325252ull;
  auto next = [&] { return seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17; };
  std::vector<double> amounts = {0.01, 0.05, 0.1, 0.3, 0.1 + 0.2, 1.005, 12.345, 99.99, 100.07, 8796093022207.99,
                                 8796093022208.01, 87960930222.07, 1e-3};
  for (int i = 0; i < 200000; ++i) {
    // Shifting by a random 0 to 63 bits spreads the amounts over many magnitudes; without it
    // nearly all would be huge. The left operand of >> is evaluated first, so the order of the two
    // draws is fixed.
    std::uint64_t cents = next() >> (next() % 64);
    amounts.push_back(static_cast<double>(cents) / 100.0);
    // The small offset makes an amount that is almost whole cents and must not be rounded to them.
    // For large amounts it is lost: near 1e8 neighbouring doubles are about 1.5e-8 apart.
    amounts.push_back(static_cast<double>(cents) / 100.0 + 1e-9);
  }
  for (double a : amounts) {
    for (double d : {a, -a}) {
      // Skips what to_chars in fixed form writes differently: whole numbers, where it gives 5 and
      // the writer 5.0, and sizes the writer gives an exponent.
      if (d == std::floor(d) || std::fabs(d) < 1e-5 || std::fabs(d) >= 1e16) continue;
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::fixed);
      // The digits come from the absolute value and the sign is put in front by hand, so both
      // signs are checked against the same text.
      std::string expected = (d < 0 ? "-" : "") + std::string(buf, r.ptr);
      std::string out;
      json::append_double(out, d);
      ASSERT_EQ(out, expected) << d;
    }
  }
}

// The count of decimals is read without writing the text; it must be the text's.
TEST(JsonWriter, DisplayDecimalsCountTheDisplayedDigits) {
  std::uint64_t seed = 2463534242ull;
  auto next = [&] { return seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17; };
  std::vector<double> values = {0.0, -0.0, 1.0, 2.5, 1.25, 0.1 + 0.2, 1.005, 4500.125, 1.0834567, 1e-7, 1.5e-7,
                                1e16, 1e22, 8796093022207.99, 8796093022208.5, 123456789.123, 0.001};
  for (int i = 0; i < 100000; ++i) {
    values.push_back(static_cast<double>(next() >> (next() % 64)) / 100.0);
    // Gives values up to 999.99999, with as many as five decimals.
    values.push_back(static_cast<double>(next() % 100000000) / 100000.0);
    std::uint64_t bits = next();
    double any;
    // Random bits taken as a double reach very large and very small exponents that the amounts
    // above don't. Copying the bytes is the defined way to do this, and patterns that are NaN or
    // infinite are dropped.
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  for (double d : values) {
    std::string shown = json::display_double(d);
    auto dot = shown.find('.');
    // A whole number counts one decimal, since it is shown with ".0"; 0.00000015 counts eight.
    ASSERT_EQ(json::display_decimals(d), static_cast<int>(shown.size() - dot - 1)) << shown;
  }
}

TEST(JsonWriter, CompactWithEscapes) {
  bj::object o;
  o["s"] = "q\"\\\n\x01é";
  o["n"] = nullptr;
  o["a"] = bj::array{1, 2.5, true};
  EXPECT_EQ(json::to_string(o), "{\"s\":\"q\\\"\\\\\\n\\u0001é\",\"n\":null,\"a\":[1,2.5,true]}");

  std::string out;
  json::Writer w(out);
  // integer(1) writes 1 but number(2) writes 2.0, so the call chosen decides how the value reads
  // back.
  w.begin_object().key("a").begin_array().integer(1).number(2).null().end_array().key("b").string("x").end_object();
  EXPECT_EQ(out, "{\"a\":[1,2.0,null],\"b\":\"x\"}");

  static constexpr json::Key kA{"a"};
  static constexpr json::Key kLong{"rowIndex"};
  out.clear();
  json::Writer k(out);
  // Mixes prepared keys with a plain text key, and puts a comma after a closed empty list and a
  // closed object: the places where the separator depends on what was just written.
  k.begin_array().begin_object().key(kA).integer(1).key(kLong).begin_array().end_array().key("c").null().end_object();
  k.begin_object().end_object().string("s").end_array();
  EXPECT_EQ(out, "[{\"a\":1,\"rowIndex\":[],\"c\":null},{},\"s\"]");
}

TEST(JsonTypedReads, TextsNameWhatWasFound) {
  struct Case { const char* text; std::string (*read)(const bj::value&); const char* error; };
  // Each lambda gives the error text, or an empty string when the read succeeds. They capture
  // nothing, which lets them convert to the plain function pointer in Case although the reads
  // return different types.
  auto str = [](const bj::value& v) { auto r = json::read_string(v); return r ? std::string() : r.error(); };
  auto i64 = [](const bj::value& v) { auto r = json::read_i64(v); return r ? std::string() : r.error(); };
  auto u32 = [](const bj::value& v) { auto r = json::read_u32(v); return r ? std::string() : r.error(); };
  auto f64 = [](const bj::value& v) { auto r = json::read_f64(v); return r ? std::string() : r.error(); };
  auto boo = [](const bj::value& v) { auto r = json::read_bool(v); return r ? std::string() : r.error(); };
  auto lst = [](const bj::value& v) { auto r = json::read_string_list(v); return r ? std::string() : r.error(); };
  // A value of the wrong kind is an "invalid type"; an integer outside the range is an "invalid
  // value". So 2.0 is refused as i64 even though it is whole, 4294967296 is one past the u32
  // limit, and an integer is accepted where an f64 is wanted.
  const Case cases[] = {
      {"5", str, "invalid type: integer `5`, expected a string"},
      {"null", str, "invalid type: null, expected a string"},
      {"true", i64, "invalid type: boolean `true`, expected i64"},
      {"2.0", i64, "invalid type: floating point `2.0`, expected i64"},
      {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64"},
      {"-1", u32, "invalid value: integer `-1`, expected u32"},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"4294967295", u32, ""},
      {"\"x\"", f64, "invalid type: string \"x\", expected f64"},
      {"\"a\\\"b\"", f64, "invalid type: string \"a\\\"b\", expected f64"},
      {"[]", boo, "invalid type: sequence, expected a boolean"},
      {"{}", boo, "invalid type: map, expected a boolean"},
      {"null", lst, "invalid type: null, expected a sequence"},
      {"[\"a\",1]", lst, "invalid type: integer `1`, expected a string"},
      {"12", f64, ""},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(c.read(*v), c.error) << c.text;
  }
  EXPECT_EQ(json::missing_field("x"), "missing field `x`");
  EXPECT_EQ(json::duplicate_field("x"), "duplicate field `x`");
}

TEST(JsonReader, NumbersTooSmallForADoubleReadAsZero) {
  struct Case { std::string text; double value; bool negative; };
  // A number too small for a double is accepted as zero with its sign, unlike one too large, which
  // is an error. 4.9e-324 is the smallest positive double and must not be flushed to zero.
  const Case cases[] = {
      {"0." + std::string(330, '0') + "1", 0.0, false},
      {"-0." + std::string(330, '0') + "1", 0.0, true},
      {"1e-400", 0.0, false},
      {"-1e-400", 0.0, true},
      {"4.9e-324", 4.9e-324, false},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    ASSERT_TRUE(v->is_double()) << c.text;
    EXPECT_EQ(v->get_double(), c.value) << c.text;
    // 0.0 and -0.0 compare equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(v->get_double()), c.negative) << c.text;
  }
  // The column is that of the number's last character: a 1 and 400 zeros end at column 401.
  EXPECT_EQ(json::parse_text("1" + std::string(400, '0')).error().text(), "number out of range at line 1 column 401");
  EXPECT_EQ(json::parse_text("-1e309").error().text(), "number out of range at line 1 column 6");
}

// check_text reads past numbers and strings without building them: it must accept and
// refuse exactly what parse_text does, with the same message and place, wherever the value
// sits (alone, in a list, as a member).
TEST(JsonReader, CheckingAgreesWithParsing) {
  const std::string big = "1" + std::string(307, '0');  // 308 digits: below 1e308
  const std::string bigger = "1" + std::string(308, '0');  // 309 digits: 1e308, still finite
  const std::string beyond = "2" + std::string(308, '0');  // 2e308: out of range
  const std::string huge = "1" + std::string(400, '0');
  const std::vector<std::string> values = {
      "0", "-0", "5", "-3", "2.50", "18446744073709551615", "-9223372036854775809", "1e2", "1E+2", "-1e-400",
      "1e308", "1e309", "-1e309", "0.5e-330", big, "-" + big, bigger, "-" + bigger, beyond, "-" + beyond,
      huge + ".5", "-" + huge, "0." + std::string(400, '9'), "01", "-", "1.", "1e", "1e+", "-x", "1.x",
      "\"\"", "\"plain\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"", "\"caf\xc3\xa9\"",
      "\"a\\q\"", "\"a\tb\"", "\"\xff\"", "\"\xed\xa0\x80\"", "\"\\udc00\"", "\"\\ud83d\"", "\"\\ud83dx\"",
      "\"\\u12\"", "\"abc", "true", "nul",
  };
  for (const auto& v : values) {
    // The surroundings change what may follow a number or a string: the end of the text, a
    // bracket, a brace or a space.
    for (const std::string& text : {v, "[1," + v + "]", "{\"k\":" + v + "}", " [ " + v + " ] "}) {
      auto parsed = json::parse_text(text);
      auto checked = json::check_text(text);
      ASSERT_EQ(checked.has_value(), parsed.has_value()) << text;
      // On success the check also tells whether the text is compact. None of the values starts
      // with a space, so a leading space marks the one spaced form.
      if (!parsed) EXPECT_EQ(checked.error().text(), parsed.error().text()) << text;
      else EXPECT_EQ(*checked, text.front() != ' ') << text;  // compact unless spaced
    }
  }
}

// A small record of the shape the import reads: a number, a free-form mapping, and a list
// of nested records. Unknown keys are skipped.
namespace {

struct Leg {
  double qty = 0;
  std::string side;
};

// Reads one leg in two steps: key() notes the name and says whether the value is wanted, then
// value() stores it by that name. Since key() takes just qty and side, the else branch in value()
// can only mean side; a new field needs a change in both.
class LegVisitor final : public json::RecordVisitor {
 public:
  Leg leg;
  // Reached when a plain value stands where the record should be, as in "legs":[5].
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "struct Leg"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    // Kept as an own string, so value() doesn't depend on how long the view it was given stays
    // valid.
    pending_ = k;
    return k == "qty" || k == "side" ? json::Take::whole() : json::Take::skip();
  }
  Verdict value(const bj::value& v) override {
    if (pending_ == "qty") {
      auto r = json::read_f64(v);
      if (!r) return r.error();
      leg.qty = *r;
    } else {
      auto r = json::read_string(v);
      if (!r) return r.error();
      leg.side = *r;
    }
    return std::nullopt;
  }
  Verdict end(std::size_t) override { return std::nullopt; }

 private:
  std::string pending_;
};

// Collects a trace of what it was given, in reading order. It serves as the visitor for the outer
// record and, by passing itself on, for the legs list inside it, while a LegVisitor member takes
// the single legs.
class RatesVisitor final : public json::RecordVisitor {
 public:
  std::string seen;  // what was read, for the checks: "default=1 perRoot={...} legs=[2 Buy]"
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "struct Rates"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    // Set anew at each key, so a key that follows legs turns it off again.
    in_legs_ = k == "legs";
    if (k == "legs") return json::Take::record(*this);
    if (k == "default" || k == "perRoot") {
      pending_ = k;
      return json::Take::whole();
    }
    return json::Take::skip();
  }
  // The legs list: each element is a Leg record.
  std::expected<json::Take, std::string> element() override {
    // Starts each leg from empty values; otherwise a leg without a side would show the side of the
    // leg before it. The visitor is a member because it has to outlive this call while the leg's
    // fields are read into it.
    leg_ = LegVisitor();
    return json::Take::record(leg_);
  }
  Verdict value(const bj::value& v) override {
    if (pending_ == "default") {
      auto r = json::read_f64(v);
      if (!r) return r.error();
      seen += "default=" + json::display_double(*r) + " ";
    } else {
      seen += "perRoot=" + json::to_string(v) + " ";
    }
    return std::nullopt;
  }
  Verdict nested_end() override {
    if (!in_legs_) return std::nullopt;  // the list itself closed
    seen += "leg=" + json::display_double(leg_.leg.qty) + leg_.leg.side + " ";
    return std::nullopt;
  }
  Verdict end(std::size_t) override { return std::nullopt; }

 private:
  std::string pending_;
  bool in_legs_ = false;
  LegVisitor leg_;
};

}  // namespace

TEST(JsonRecords, AFieldGivenTwiceIsRefusedAtAnyDepthFromTextAndFromValue) {
  struct Case {
    const char* text;
    const char* from_text;   // what was read, or the failure with its position
    const char* from_value;  // the same read from the parsed value (no position)
  };
  // The position of a repeat is the closing quote of the second key: in the second case, that key
  // fills columns 14 to 22. A null third entry means that both routes give the same result, apart
  // from the position.
  const Case cases[] = {
      {R"({"default":1,"perRoot":{"ES":2}})", "default=1.0 perRoot={\"ES\":2} ", nullptr},
      {R"({"default":1,"default":2})", "duplicate field `default` at line 1 column 22", "duplicate field `default`"},
      {R"({"legs":[{"qty":1,"side":"Buy"},{"qty":1,"qty":2}]})", "duplicate field `qty` at line 1 column 46",
       "duplicate field `qty`"},
      // Not fields: keys inside a mapping, keys the record skips, keys inside a skipped value.
      {R"({"perRoot":{"ES":1,"ES":2},"x":1,"x":2,"note":{"a":1,"a":2}})", "perRoot={\"ES\":2} ", nullptr},
      // From text, what comes before a repeat is read first; a parsed value holds only the
      // last value of a repeated key, so the repeat is what it refuses.
      {R"({"default":"x","default":2})", "invalid type: string \"x\", expected f64 at line 1 column 14",
       "duplicate field `default`"},
      {R"({"legs":[{"qty":1,"x":0,"side":"Sell"}],"legs":[]})", "duplicate field `legs` at line 1 column 46",
       "duplicate field `legs`"},
      {R"({"legs":[5]})", "invalid type: integer `5`, expected struct Leg at line 1 column 10", nullptr},
      {"[]", "", nullptr},
      {"7", "invalid type: integer `7`, expected struct Rates at line 1 column 1", nullptr},
  };
  for (const auto& c : cases) {
    RatesVisitor from_text;
    auto r = json::read_record_text(c.text, from_text);
    EXPECT_EQ(r ? from_text.seen : r.error().text(), c.from_text) << c.text;

    json::RepeatedKeys repeated;
    // Parsing keeps one value per key, so the repeats are noted separately in `repeated`; without
    // those notes, read_record could not tell that a field was given twice.
    auto parsed = json::parse_text(c.text, repeated);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    bj::value moved = std::move(*parsed);  // the notes follow the value's storage
    RatesVisitor from_value;
    auto e = json::read_record(moved, from_value, &repeated);
    std::string expected = c.from_value ? c.from_value : c.from_text;
    // Success is expected just when the text route succeeded and no separate failure is listed;
    // then both traces must be equal.
    if (!c.from_value && r) {
      EXPECT_FALSE(e.has_value()) << c.text << ": " << *e;
      EXPECT_EQ(from_value.seen, expected) << c.text;
    } else {
      ASSERT_TRUE(e.has_value()) << c.text;
      // A parsed value has no positions, so the expected text is cut before " at line" when it is
      // borrowed from the text route.
      EXPECT_EQ(*e, c.from_value ? expected : expected.substr(0, expected.find(" at line"))) << c.text;
    }
  }
}

TEST(JsonWriter, TextsGrowTheOutputWhateverItsRoom) {
  // Each member lands past the end of what the text could hold before it.
  std::string out, expected = "{";
  json::Writer w(out);
  w.begin_object();
  for (int i = 0; i < 200; ++i) {
    std::string key = "k" + std::to_string(i);
    w.key(key).string(std::string(static_cast<std::size_t>(i), 'v'));
    // Built by plain joining, apart from the writer. The first member has an empty value and no
    // comma before it.
    expected += (i ? ",\"" : "\"") + key + "\":\"" + std::string(static_cast<std::size_t>(i), 'v') + "\"";
  }
  w.end_object();
  EXPECT_EQ(out, expected + "}");
}

TEST(JsonWriter, EscapesFoundAtAnyPlaceInLongTexts) {
  // A character to escape before, inside and after the first eight-byte stretches, and in
  // the last few bytes of texts of every length up to them; written into a growing text
  // and straight into room taken ahead.
  for (std::size_t size = 1; size <= 20; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (auto [c, escaped] : std::initializer_list<std::pair<char, const char*>>{
               {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1f', "\\u001f"}}) {
        std::string text(size, 'a');
        text[at] = c;
        std::string expected = "\"" + std::string(at, 'a') + escaped + std::string(size - 1 - at, 'a') + "\"";
        // The leading x shows that the text is added after what is already there, not written over
        // it.
        std::string out = "x";
        json::append_string(out, text);
        EXPECT_EQ(out, "x" + expected) << size << " " << at << " " << static_cast<int>(c);
        // put_string gets a bare pointer and can't check the room, so the buffer must be sized by
        // most_string_chars first. Its result marks where the written text ends, which may be
        // short of the room taken.
        std::vector<char> room(json::most_string_chars(text));
        EXPECT_EQ(std::string(room.data(), json::put_string(room.data(), text)), expected) << size << " " << at;
      }
    }
    // With nothing to escape, the text must pass through unchanged at each length, inside its
    // quotes.
    std::string clean(size, 'b');
    std::string out;
    json::append_string(out, clean);
    EXPECT_EQ(out, "\"" + clean + "\"");
  }
  std::string empty;
  json::append_string(empty, "");
  EXPECT_EQ(empty, "\"\"");
  std::string out;
  json::append_string(out, "\u2014 caf\u00e9 12345678");  // bytes above 0x7f need no escape
  EXPECT_EQ(out, "\"\u2014 caf\u00e9 12345678\"");
}

TEST(JsonRecords, TextListsSayWhereTheyWentWrong) {
  struct Case { const char* text; const char* error; };
  // A wrong scalar is placed at its last character, so "VWAP" with its quotes gives column 6,
  // while a map is placed at its opening brace, column 1.
  const Case cases[] = {
      {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {R"(["a", null])", "invalid type: null, expected a string at line 1 column 10"},
      {R"("VWAP")", "invalid type: string \"VWAP\", expected a sequence at line 1 column 6"},
      {R"({"a":"b"})", "invalid type: map, expected a sequence at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = json::read_string_list_text(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  EXPECT_EQ(json::read_string_list_text(R"( ["VWAP","Trend"] )").value(), (std::vector<std::string>{"VWAP", "Trend"}));
}

TEST(JsonSharedValue, TextHeldValuesReadWriteAndCompareAsTheirValues) {
  auto text = json::SharedValue::from_text(R"([{"qty":2,"price":1.5}])");
  auto parsed = json::SharedValue(json::parse(R"([{"qty":2,"price":1.5}])").value());
  auto spaced = json::SharedValue::from_text(R"([ {"qty":2, "price":1.5} ])");
  json::SharedValue copy = text;  // shares the one block
  {
    // The move must leave `copy` null, and the end of this scope drops `moved` while `text` still
    // needs the shared block.
    json::SharedValue moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.is_null());
  }
  EXPECT_EQ(text, parsed);
  // Equality goes by the value held, not by its text: extra spaces make no difference, nor does
  // being made from text or from a parsed value.
  EXPECT_EQ(text, spaced);
  EXPECT_FALSE(text == json::SharedValue::from_text("[]"));
  EXPECT_EQ(json::to_string(text.get()), R"([{"qty":2,"price":1.5}])");
  std::string out;
  json::Writer w(out);
  w.begin_array();
  text.write(w);
  // An empty SharedValue writes null, so it still fills its place in the list.
  json::SharedValue().write(w);
  json::SharedValue::from_text("null").write(w);
  w.end_array();
  EXPECT_EQ(out, R"([[{"qty":2,"price":1.5}],null,null])");
  EXPECT_TRUE(json::SharedValue::from_text("null").is_null());
  EXPECT_FALSE(text.is_null());
}

TEST(JsonWriter, PrettyIndentsTwoSpacesPerLevel) {
  EXPECT_EQ(json::to_pretty_string(bj::parse("{}")), "{}");
  EXPECT_EQ(json::to_pretty_string(bj::parse("[]")), "[]");
  EXPECT_EQ(json::to_pretty_string(bj::parse("null")), "null");
  // Members are written in the order they were inserted, which the expected text relies on. Empty
  // containers stay on one line even when nested, and strings are escaped as in the compact form.
  bj::object o;
  o["n"] = 2.0;
  o["s"] = "a\"b\n";
  o["e"] = bj::object();
  o["list"] = bj::array{1, bj::array(), bj::object{{"k", nullptr}}};
  EXPECT_EQ(json::to_pretty_string(o),
            "{\n"
            "  \"n\": 2.0,\n"
            "  \"s\": \"a\\\"b\\n\",\n"
            "  \"e\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    [],\n"
            "    {\n"
            "      \"k\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}
