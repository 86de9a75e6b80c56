/*
 * Pins the serialized import field catalogue, so a changed key, label, required flag or ordering
 * fails the comparison.
 */
#include "core/import/fields.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"

namespace quillmark::core::import {
namespace {

TEST(ImportFields, CatalogueListsBothModesAndThePatterns) {
  auto catalogue = import_field_catalogue();
  std::string text = json::to_string(catalogue);
  // Comparing text rather than parsed values makes the order of members and entries count too. The
  // expected text stops inside the first pattern list, so the entries after it can change without
  // touching this test.
  EXPECT_TRUE(text.starts_with(
      R"x({"fields":[{"key":"date","label":"Date / Time","required":true},{"key":"symbol","label":"Symbol","required":true},)x"
      R"x({"key":"side","label":"Side","required":true},{"key":"lots","label":"Lots / Qty","required":false},)x"
      R"x({"key":"entry","label":"Entry Price","required":true},{"key":"exit","label":"Exit Price","required":true},)x"
      R"x({"key":"fees","label":"Fees","required":false},{"key":"netPnl","label":"Net P&L","required":false},)x"
      R"x({"key":"initialStop","label":"Stop","required":false},{"key":"target","label":"Target","required":false}],)x"
      R"x("fillFields":[{"key":"date","label":"Time","required":true},{"key":"symbol","label":"Symbol","required":true},)x"
      R"x({"key":"side","label":"Side (buy / sell)","required":true},{"key":"lots","label":"Quantity","required":true},)x"
      R"x({"key":"price","label":"Price","required":true},{"key":"fillId","label":"Fill / order ID","required":false},)x"
      R"x({"key":"commission","label":"Commission","required":false},{"key":"account","label":"Account","required":false}],)x"
      R"x("patterns":{"date":["date","date/time")x"))
      << text;
  // One pattern list for each of the ten entries under "fields".
  EXPECT_EQ(catalogue.at("patterns").as_object().size(), 10u);
  // "price" is a key of the fill fields alone, and those add nothing to the patterns.
  EXPECT_FALSE(catalogue.at("patterns").as_object().contains("price"));
}

}  // namespace
}  // namespace quillmark::core::import
