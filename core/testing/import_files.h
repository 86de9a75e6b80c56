// Broker files and statements for import tests: the fixtures we wrote under
// tests/fixtures/, read as the import reads them, and a preview of a file's text on a
// workspace. Header-only: the fixture folder is known to the test executables only.
#pragma once

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <optional>
#include <variant>

#include "core/clock.h"
#include "core/import/csv_table.h"
#include "core/import/preview.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::fixtures {

// The bytes of tests/fixtures/<path>; aborts when the file is missing.
inline std::string fixture_text(const std::string& path) {
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/" + path, std::ios::binary);
  if (!in) {
    std::cerr << "missing fixture " << path << "\n";
    std::abort();
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The import table of a CSV text; aborts when the text is no table.
inline core::import::ImportTable import_table(std::string_view csv) {
  auto read = core::import::read_import_table(csv);
  if (!read) {
    std::cerr << "no table: " << read.error().message << "\n";
    std::abort();
  }
  return read->table;
}

// The preview reply of a file's text with a mapping (JSON text, "" for none) and a zone
// chosen in the importer, on `db`, at a fixed time. The error text when the preview fails.
inline std::variant<boost::json::object, std::string> preview_reply(core::Database& db, std::string_view csv,
                                                                    std::string_view mapping = "",
                                                                    std::optional<std::string> timezone = {}) {
  core::FixedClock clock(std::chrono::sys_days{std::chrono::year{2024} / 6 / 1});
  core::set_default_clock(&clock);
  std::optional<boost::json::value> arg;
  if (!mapping.empty()) arg = *core::json::parse(mapping);
  core::import::PreviewOptions options;
  options.timezone = std::move(timezone);
  auto reply = core::import::preview_import(db, csv, arg ? &*arg : nullptr, options);
  core::set_default_clock(nullptr);
  if (!reply) return reply.error().message;
  return core::json::parse(*reply)->as_object();
}

}  // namespace quillmark::fixtures
