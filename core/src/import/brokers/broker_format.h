// Broker export formats: the interface every format implements, the result of reading a
// file with one, and the header matching that every format's recogniser scores with.
// The ten formats and their registry are in registry.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/import/csv_table.h"
#include "core/import/dates.h"
#include "core/import/fill.h"
#include "core/model.h"

namespace quillmark::core::import {

// A row a format left out: its label ("Row {}") and the reason, one text per kind of
// problem (the preview counts warnings by message).
struct RowWarning {
  std::string label;
  std::string message;
  bool operator==(const RowWarning&) const = default;
};

// Which clock the file's times are in.
struct ZoneUnstated {};  // the format has no view: the account's zone applies
struct ZoneFixed {       // the file states its zone; a zone the trader picks does not replace it
  std::string zone;
};
struct ZoneDefault {  // the file does not say: the zone last used for this broker, else ask offering this one
  std::string zone;
};
using FileZone = std::variant<ZoneUnstated, ZoneFixed, ZoneDefault>;

// No reader of its own: the file goes through the column mapping.
struct NoRecords {};
using BrokerRecords = std::variant<NoRecords, std::vector<Trade>, std::vector<Fill>>;

struct BrokerParse {
  std::optional<double> file_total;  // a total P&L the file itself states
  BrokerRecords records;
  FileZone zone;
  std::vector<RowWarning> warnings;
  std::vector<std::string> notes;  // about the file as a whole, shown after the row warnings
  // A date of the file that reads both month first and day first, when the file cannot
  // tell its order: the review asks about it (and shows the answer once given).
  std::optional<std::string> date_question;
};

// One broker export format. Implementations hold no state; the registry holds one of each
// for the whole run, and every operation may run on any thread.
class BrokerFormat {
 public:
  virtual ~BrokerFormat() = default;
  // Lower-case id used in saved mappings and settings keys ("tradovate").
  virtual std::string_view id() const = 0;
  virtual std::string_view name() const = 0;
  virtual bool beta() const { return false; }
  // Notes on how the format is read.
  virtual std::span<const std::string_view> description() const = 0;
  // Confidence from 0 to 1 that the table is this format; reads the header row only.
  virtual float detect(const ImportTable& table) const = 0;
  // Reads the rows. `date_order` is the trader's answer for dates the file leaves open
  // (03/04/2024); without one such dates are read month first and the parse asks.
  virtual BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const = 0;
  BrokerParse parse(const ImportTable& table) const { return parse(table, std::nullopt); }
};

// Whether a file's dates in `columns` are read day first: its own dates decide when one
// reads only one way; else the trader's `chosen` order, else month first. When a date
// reads both ways and none decides, it becomes `out`'s question (answered or not).
bool broker_day_first(const ImportTable& table, const std::vector<std::size_t>& columns,
                      std::optional<DateOrder> chosen, BrokerParse& out);

// How many of `names` occur among the headers (a header trimmed of white space equal to a
// name with ASCII letters compared without regard to case; each name counted once), and
// that count divided by the number of names in single precision. No names: (0, 0).
struct HeaderMatch {
  std::size_t count = 0;
  float share = 0;
};
HeaderMatch score_header_match(const std::vector<std::string>& headers, std::span<const std::string_view> names);

// The score of a layout that every file of the platform has in full and that exports fill
// out with optional columns: 0 without all `required` names, else 0.7 plus 0.3 times the
// share of `optional` names present, in single precision as the preview shows it.
inline float required_then_optional_score(const std::vector<std::string>& headers,
                                          std::span<const std::string_view> required,
                                          std::span<const std::string_view> optional) {
  if (score_header_match(headers, required).share < 1.0f) return 0.0f;
  return 0.7f + 0.3f * score_header_match(headers, optional).share;
}

// True when some header matches `name` as score_header_match compares them.
bool has_header(const std::vector<std::string>& headers, std::string_view name);

// True when some header, trimmed and with ASCII letters lower-cased, starts with `prefix`
// (given in lower case).
bool header_starts_with(const std::vector<std::string>& headers, std::string_view prefix);

// The net P&L column of a cTrader statement: the first header that, trimmed, is "Net "
// (this letter case) followed by a three-byte code, with the code upper-cased (ASCII) as
// the account currency.
struct NetColumn {
  std::size_t index = 0;
  std::string currency;
  bool operator==(const NetColumn&) const = default;
};
std::optional<NetColumn> find_net_column(const std::vector<std::string>& headers);

}  // namespace quillmark::core::import
