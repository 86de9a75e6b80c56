/*
 * Checks how the columns of an import file are matched to fields. auto_map_columns guesses from
 * the headers and decides between one row per trade and one row per fill. column_mapping_in_effect
 * validates a mapping supplied by the caller, or falls back to that guess when none is given or it
 * only says how to read. The aliases behind the guess are also exposed as a list of patterns,
 * which the last test pins.
 */
#include "core/import/mapping.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"

namespace quillmark::core::import {
namespace {

// Comparing JSON text also pins the order of the keys and the difference between a null and an
// absent field.
std::string text_of(const boost::json::value& v) { return json::to_string(v); }

TEST(ColumnMapping, MapsHeadersByAlias) {
  struct Case {
    std::vector<std::string> headers;
    std::string_view mapping;  // auto_map_columns
  };
  // Time, symbol, side, quantity and price without any exit column mean fills. A closing time or
  // an exit price keeps trade mode, as does a missing price. Of two "Price" columns the first is
  // the entry and the second the exit. A single "Price" in trade mode is left unmapped, since it
  // could be either.
  const Case cases[] = {
      {{"Open Time", "Close Time", "Symbol", "Type", "Volume", "Price", "Price", "Profit"},
       R"({"date":0,"symbol":2,"side":3,"lots":4,"entry":5,"exit":6,"fees":null,"netPnl":7,"initialStop":null,"target":null})"},
      {{"Time", "Symbol", "Side", "Qty", "Fill Price", "Exec ID"},
       R"({"mode":"fills","date":0,"symbol":1,"side":2,"lots":3,"price":4,"fillId":5,"commission":null,"account":null})"},
      {{"Date", "Symbol", "Side", "Qty", "Price", "Exit"},
       R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":null,"exit":5,"fees":null,"netPnl":null,"initialStop":null,"target":null})"},
      {{"Date", "Symbol", "Side", "Qty"},
       R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":null,"exit":null,"fees":null,"netPnl":null,"initialStop":null,"target":null})"},
      // Partial names of four characters or more; "pnl" is too short to match inside a header.
      {{"Date", "Entry Price (USD)", "Pnl Total", "Net PnL Total", "Symbol", "Symbol"},
       R"({"date":0,"symbol":4,"side":null,"lots":null,"entry":1,"exit":null,"fees":null,"netPnl":3,"initialStop":null,"target":null})"},
      // Fills: the entry column serves as price; an id on a used column is not taken, and the
      // search does not go on to a later name.
      {{"Time", "Symbol", "B/S", "Quantity", "Avg Price", "Account", "Comm", "Deal"},
       R"({"mode":"fills","date":0,"symbol":1,"side":2,"lots":3,"price":4,"fillId":7,"commission":6,"account":5})"},
      {{"Timestamp", "Symbol", "Side", "Qty", "Entry", "ID"},
       R"({"mode":"fills","date":0,"symbol":1,"side":2,"lots":3,"price":4,"fillId":5,"commission":null,"account":null})"},
      // An exit time header keeps trade mode.
      {{"Date", "Symbol", "Side", "Qty", "Price", " CLOSE time "},
       R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":null,"exit":null,"fees":null,"netPnl":null,"initialStop":null,"target":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(auto_map_columns(c.headers)), c.mapping) << c.headers[0];
  EXPECT_EQ(field_aliases("netPnl")[0], "netpl");
  // A field without aliases gives an empty list, not an error.
  EXPECT_TRUE(field_aliases("price").empty());
  const std::string_view names[] = {"Status", "order status"};
  // The headers' order decides, not the names' order: " ORDER STATUS " at index 1 wins although
  // "Status" is listed first. Case and outer spaces are ignored.
  EXPECT_EQ(find_header({"x", " ORDER STATUS ", "Status"}, names), 1u);
}

TEST(ColumnMapping, ChecksTheMappingInEffect) {
  std::vector<std::string> headers{"Date", "Symbol", "Side", "Qty", "Entry", "Exit", "Profit"};
  struct Case {
    // No mapping at all is passed as a null pointer, which differs from an empty object.
    std::string_view given;  // "" for none
    bool manual;
    std::string_view result;  // the mapping, or the error text
  };
  // Seven headers make 6 the last valid index, so 7 is refused. 1.0 is refused because it is not
  // stored as an integer, and even an unknown key must hold an index or null. The manual argument
  // overrides "manual":false in the mapping. An empty object counts as a deliberate mapping of
  // nothing, while {"manual":true} alone brings in the automatic one.
  const Case cases[] = {
      {R"({"date":7})", false, "Column mapping index out of range"},
      {R"({"date":-1})", false, "Column mapping index out of range"},
      {R"({"date":1.0})", false, "Column mapping index out of range"},
      {R"({"other":"x"})", false, "Column mapping index out of range"},
      {R"({"date":null,"mode":null,"dateOrder":null})", false, R"({"date":null,"mode":null,"dateOrder":null})"},
      {R"({"mode":"trades"})", false, "Import mode must be \"fills\""},
      {R"({"dateOrder":"ymd"})", false, "Date order must be \"mdy\" or \"dmy\""},
      {"[1]", false, "Column mapping must be an object"},
      {R"({})", true, R"({"manual":true})"},
      {R"({"date":6,"manual":false,"format":5})", true, R"({"date":6,"manual":true,"format":5})"},
      // A mapping of "manual" and "format" only chooses how to read: the automatic mapping.
      {R"({"manual":true})", true,
       R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":4,"exit":5,"fees":null,"netPnl":6,"initialStop":null,"target":null,"manual":true})"},
      {"", false,
       R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":4,"exit":5,"fees":null,"netPnl":6,"initialStop":null,"target":null})"},
  };
  for (const auto& c : cases) {
    std::optional<boost::json::value> given;
    if (!c.given.empty()) given = *json::parse(c.given);
    // The pointer refers into the local optional, which outlives the call.
    auto r = column_mapping_in_effect(given ? &*given : nullptr, headers, c.manual);
    EXPECT_EQ(r ? text_of(*r) : r.error().message, c.result) << c.given;
    if (!r) {
      EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    }
  }
  EXPECT_TRUE(is_fills_mapping(json::parse(R"({"mode":"fills"})")->as_object()));
  // A null mode is accepted by validation and means trade mode.
  EXPECT_FALSE(is_fills_mapping(json::parse(R"({"mode":null})")->as_object()));
}

TEST(ColumnMapping, PatternsListTheTenTradeFields) {
  auto patterns = column_alias_patterns();
  std::vector<std::string> keys;
  // Boost.JSON objects iterate in insertion order, so the comparison pins the order of the fields
  // as well as their names.
  for (const auto& kv : patterns) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "symbol", "side", "lots", "entry", "exit", "fees", "netPnl",
                                            "initialStop", "target"}));
  // The aliases also keep a fixed order, with the longer "stop loss" ahead of the bare "stop".
  EXPECT_EQ(text_of(patterns.at("initialStop")), R"(["s/l","sl","stop loss","stop"])");
  EXPECT_EQ(patterns.at("date").as_array().front(), "date");
  EXPECT_EQ(patterns.at("netPnl").as_array().back(), "realized profit");
}

}  // namespace
}  // namespace quillmark::core::import
