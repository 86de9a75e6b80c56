// The stored import preview: what a preview read from a file (its trades as read, or its
// fills), the header row, how the columns were read and in which zone the file's times
// are, kept as JSON text in `import_previews` until the commit reads it back. Everything
// that depends on the user's later choices is applied again by the commit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/import/fill.h"
#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::import {

struct Staged {
  std::vector<Trade> trades;  // a trades file: the rows as read, in the file's own clock
  std::vector<Fill> fills;    // a fills file: the fills as read
  json::SharedValue mapping;  // the column mapping used, or {"format": id}
  std::vector<std::string> headers;
  std::string broker;       // id of the broker format that read the file; "" for a mapping
  std::string broker_zone;  // the zone the preview read a broker file's times in, or ""
  bool zone_fixed = false;  // the broker format fixes the zone of its times
};

// The record as compact JSON: trades, fills, mapping, headers, broker, broker_zone,
// zone_fixed.
void write_staged(json::Writer& out, const Staged& staged);
std::string staged_to_json_text(const Staged& staged);

// Reads a stored record. Keys are matched exactly (unknown ones skipped, a repeat refused
// with "duplicate field `{}`"); trades, mapping and headers are required ("missing field
// `{}`"), the others default to empty; the record may also be an array of its seven
// values in order. Fails with the invalid-data kind, the reader's message and position.
Result<Staged> staged_from_json_text(std::string_view text);

}  // namespace quillmark::core::import
