// The project's broker and import fixtures run through preview and commit twice (the
// second time every trade is a duplicate and every fill already imported), compared byte
// for byte with golden files: the preview replies, the receipts and every row the import
// wrote. Identifiers are numbered in order of first appearance and the clock is fixed, so
// only a change in what the import reads, builds or stores shows.
//
// QUILLMARK_UPDATE_GOLDENS=1 writes the golden files instead of comparing them.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <cctype>

#include "core/clock.h"
#include "core/import/commit.h"
#include "core/import/preview.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QUILLMARK_TEST_FIXTURES) / "fixtures";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `s` is an identifier: 8-4-4-4-12 hex digits.
bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Identifiers (previews, batches, trades, accounts) in order of first appearance.
class IdNames {
 public:
  std::string replace(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      if (!is_uuid(std::string_view(text).substr(at, 36))) {
        out += text[at++];
        continue;
      }
      std::string key = text.substr(at, 36);
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += names_.emplace(key, "<id" + std::to_string(names_.size() + 1) + ">").first->second;
      at += 36;
    }
    return out;
  }

 private:
  std::map<std::string, std::string> names_;
};

// Every row of the tables an import writes, one line per row, columns in schema order.
std::string dump_tables(Database& db) {
  // In the order the rows were written: identifiers are random, so no key orders them.
  static constexpr std::string_view kTables[] = {"trades",       "accounts",      "settings",       "import_receipts",
                                                 "import_previews", "pending_fills", "import_fill_ids"};
  std::string out;
  for (const auto& table : kTables) {
    out += "== " + std::string(table) + "\n";
    auto stmt = db.prepare("SELECT * FROM " + std::string(table) + " ORDER BY rowid");
    if (!stmt) return "error: " + stmt.error().message;
    bool header = true;
    for (;;) {
      auto more = stmt->step();
      if (!more) return "error: " + more.error().message;
      if (!*more) break;
      if (header) {
        for (int i = 0; i < stmt->column_count(); ++i) out += (i ? "|" : "") + std::string(stmt->column_name(i));
        out += "\n";
        header = false;
      }
      for (int i = 0; i < stmt->column_count(); ++i) {
        if (i) out += "|";
        out += stmt->column_is_null(i) ? std::string("NULL") : std::string(stmt->column_text(i));
      }
      out += "\n";
    }
  }
  return out;
}

std::string preview_id(const std::string& reply) {
  auto v = json::parse(reply);
  if (!v || !v->is_object()) return {};
  const auto* id = v->as_object().if_contains("previewId");
  return id && id->is_string() ? std::string(id->as_string()) : std::string();
}

// Pieces of replies handed on, over every fixture: some fixture must have been sent so.
std::size_t pieces_handed = 0;

// The whole run of one fixture as one text.
std::string run_fixture(const std::string& file) {
  Database db = fixtures::memory_workspace();
  std::string out;
  for (int round = 1; round <= 2; ++round) {
    // The second round hands its reply on in small pieces, as the browser host takes it:
    // joined to the rest, they are the same reply.
    PreviewOptions options;
    std::vector<std::string> pieces;
    if (round == 2) {
      options.reply_part = [&pieces](std::string piece) {
        pieces.push_back(std::move(piece));
        ++pieces_handed;
      };
      options.reply_piece_bytes = 512;
    }
    auto reply = preview_import(db, file, nullptr, options);
    if (reply && !pieces.empty()) {
      // The head ends at the rows' opening bracket, every later piece parses as whole rows,
      // and the rest starts at the closing bracket.
      EXPECT_TRUE(pieces.front().ends_with("\"trades\":[")) << file;
      EXPECT_TRUE(reply->starts_with("]")) << file;
      for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string_view rows = pieces[i];
        EXPECT_EQ(rows.starts_with(','), i > 1) << file << " piece " << i;
        if (rows.starts_with(',')) rows.remove_prefix(1);
        EXPECT_TRUE(json::parse("[" + std::string(rows) + "]")) << file << " piece " << i;
      }
    }
    if (reply) {
      std::string joined;
      for (const auto& piece : pieces) joined += piece;
      *reply = joined + *reply;
    }
    out += "== preview " + std::to_string(round) + "\n" + (reply ? *reply : "error: " + reply.error().message) + "\n";
    if (!reply) break;
    CommitOptions commit;
    commit.preview_id = preview_id(*reply);
    commit.skip_duplicates = true;
    auto receipt = commit_import(db, commit);
    out += "== commit " + std::to_string(round) + "\n" + (receipt ? *receipt : "error: " + receipt.error().message) +
           "\n";
  }
  return out + dump_tables(db);
}

class BrokerGoldens : public ::testing::Test {
 protected:
  void SetUp() override { set_default_clock(&clock_); }
  void TearDown() override { set_default_clock(nullptr); }

 private:
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2025} / 6 / 2} + std::chrono::hours{18}};
};

TEST_F(BrokerGoldens, PreviewRepliesAndStoredRowsStayAsTheyWere) {
  const bool update = std::getenv("QUILLMARK_UPDATE_GOLDENS") != nullptr;
  const fs::path goldens = kFixtures / "goldens" / "import";
  std::vector<fs::path> files;
  for (const char* folder : {"brokers", "imports", "importer"})
    for (const auto& entry : fs::directory_iterator(kFixtures / folder))
      if (entry.path().extension() == ".csv") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    IdNames names;
    std::string got = names.replace(run_fixture(read_file(path)));
    fs::path golden = goldens / (path.parent_path().filename().string() + "-" + path.stem().string() + ".txt");
    if (update) {
      std::ofstream(golden, std::ios::binary) << got;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << "no golden file " << golden;
    EXPECT_EQ(got, read_file(golden));
  }
  EXPECT_GT(pieces_handed, 0u);
}

}  // namespace
}  // namespace quillmark::core::import
