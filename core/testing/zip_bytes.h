// Test helpers for archives as bytes: write one with ZipWriter into memory, find the
// headers of its entries, patch a field, run an outside tool on a file.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/backup/zip_reader.h"
#include "core/backup/zip_writer.h"
#include "testing/temp_dir.h"

namespace quillmark::core::backup::testing {

struct Part {
  std::string name;
  std::string bytes;
  ZipWriter::Method method = ZipWriter::Method::Deflated;
};

inline std::string read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An archive of `parts` in order, written through a real file.
inline std::string zip_of(const std::vector<Part>& parts) {
  fixtures::TempDir dir;
  auto path = dir / "a.zip";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  {
    ZipWriter zip(fd);
    for (const auto& p : parts) {
      EXPECT_TRUE(zip.start_entry(p.name, p.method));
      EXPECT_TRUE(zip.write(p.bytes));
    }
    EXPECT_TRUE(zip.finish());
  }
  ::close(fd);
  return read_whole(path);
}

inline std::uint64_t get_le(const std::string& z, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(z[at + i]);
  return v;
}
inline void put_le(std::string& z, std::size_t at, int bytes, std::uint64_t v) {
  for (int i = 0; i < bytes; ++i) z[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where each entry's central and local headers start (archives under 4 GiB and 65,535
// entries: the plain end record).
struct Headers {
  std::size_t central;
  std::size_t local;
};
inline std::vector<Headers> headers_of(const std::string& z) {
  std::size_t end = z.rfind(std::string("PK\x05\x06", 4));
  std::vector<Headers> out;
  std::size_t at = get_le(z, end + 16, 4);
  for (std::uint64_t i = 0, n = get_le(z, end + 10, 2); i < n; ++i) {
    out.push_back({at, static_cast<std::size_t>(get_le(z, at + 42, 4))});
    at += 46 + get_le(z, at + 28, 2) + get_le(z, at + 30, 2) + get_le(z, at + 32, 2);
  }
  return out;
}

inline std::span<const std::byte> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// Every entry of an archive read whole, by name, in order.
inline std::vector<std::pair<std::string, std::string>> entries_of(const std::string& z) {
  auto reader = ZipReader::open(as_bytes(z));
  EXPECT_TRUE(reader) << describe_error(reader.error());
  std::vector<std::pair<std::string, std::string>> out;
  if (!reader) return out;
  for (std::size_t i = 0; i < reader->names().size(); ++i) {
    std::string bytes;
    auto longer = reader->read(i, UINT64_MAX, [&](std::string_view piece) -> Status {
      bytes.append(piece);
      return {};
    });
    EXPECT_TRUE(longer && !*longer);
    out.emplace_back(reader->names()[i], std::move(bytes));
  }
  return out;
}

// Runs a shell command line; its standard output and exit status.
inline std::pair<std::string, int> run_tool(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return {"", -1};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline bool have_tool(const char* name) { return run_tool(std::string("command -v ") + name).second == 0; }

}  // namespace quillmark::core::backup::testing
