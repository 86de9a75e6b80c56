// The strategy record as stored: the trader's named setups with their confluence
// checklists, colour and pinned examples, one row each in the strategies table. Owns the
// identity of a strategy (its lookup name), saving (which also moves the trades of a
// renamed strategy to the new name), deleting, and the JSON form that every reply listing
// strategies writes. Reading the rows is load_strategies (core/journal_rows.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/journal_rows.h"

namespace quillmark::core {

class Database;

namespace json {
class Writer;
}

namespace strategies {

// The identity of a strategy: the name without surrounding white space, lower-cased with
// full Unicode case mapping, so "  Breakout " and "BREAKOUT" are one strategy.
std::string strategy_lookup_name(std::string_view name);

// What the strategy builder sends when it saves.
struct StrategyEdit {
  std::string name;
  std::string description;
  std::vector<std::string> confluences;  // stored as sent
  std::string color;                     // stored as sent
  // The name the strategy had when the builder opened it; nothing for a new one.
  std::optional<std::string> original_name;
  // Pinned examples; nothing keeps the stored ones.
  std::optional<std::vector<std::string>> examples;
};

// Saves a strategy in one transaction. The record edited is the one whose lookup name is
// that of the original name (else of the name); it keeps its place in the list and its
// creation time, and a record saved fresh is created now (UTC, from `clock`). When the
// trimmed original name differs from the trimmed name in any byte, every trade whose setup
// is the original name (spaces around it allowed) moves to the new name in the same step.
// Names and the description are stored trimmed; of the examples, blank ones and exact
// repeats are dropped. Fails before anything is written with "Name required",
// "A strategy description can be up to 2000 characters" or "Pin up to 6 examples"; a
// rename onto another stored strategy's name fails with the database error. Any failure
// leaves strategies and trades as they were.
Status store_strategy(Database& db, const StrategyEdit& edit, const Clock& clock = default_clock());

// Deletes the strategy with the name's lookup name, if there is one (no strategy by that
// name is not an error). Its trades keep the name as their setup.
Status delete_strategy(Database& db, std::string_view name);

// The list as a JSON array of {name, description, confluences, color, created, examples},
// in list order, written as the next value of `out`.
void write_strategies(json::Writer& out, const std::vector<Strategy>& strategies);

}  // namespace strategies
}  // namespace quillmark::core
