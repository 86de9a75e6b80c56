// The rows of the journal and strategies tables as the rest of the journal reads them:
// daily journal notes by date, and strategies with their confluences and pinned examples.
// Writing these tables belongs to the journal and strategy features.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;

// One day's journal row.
struct JournalRow {
  std::string date;  // YYYY-MM-DD
  std::string daily_notes;
  std::string emotional_state;
  bool operator==(const JournalRow&) const = default;
};

// A journal day as the figures take it: the same three texts, listed by date.
using JournalEntry = JournalRow;

// One strategy; trades refer to it by name through their setup.
struct Strategy {
  std::string name;
  std::string description;
  std::vector<std::string> confluences;
  std::string color;
  std::string created;
  std::vector<std::string> examples;  // ids of trade screenshots pinned as examples
  bool operator==(const Strategy&) const = default;
};

// Every journal row in date order. A column that is not text fails the read (Database
// kind); no partial list is returned.
Result<std::vector<JournalRow>> load_journal_rows(Database& db);

// Every strategy in creation order. A confluence list that is not a JSON array of strings
// fails the whole read (invalid-data kind); an unreadable examples list reads as empty.
Result<std::vector<Strategy>> load_strategies(Database& db);

}  // namespace quillmark::core
