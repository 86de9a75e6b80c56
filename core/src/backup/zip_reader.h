// The reader of backup archives that come from outside: a ZIP file held in memory, read
// through libzip with hard limits, so a hostile or damaged file can neither exhaust memory
// nor be read two ways. It lists the entries and streams one entry's bytes at a time; it
// never joins a name to a path (its callers check every name first).
//
// Failures come in three classes, each one message the trader sees:
//   - the bytes are no ZIP archive at all: "This file is not a Quillmark backup";
//   - the archive opens but an entry or its name can't be (encrypted, an unknown
//     compression, a name listed twice, too many entries): "The backup file is damaged";
//   - an entry's bytes fail to read (a broken stream, a bad CRC): "File error: {}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core::backup {

// What a backup may hold, the same for writing one and reading one back.
inline constexpr std::uint64_t kMaxManifestBytes = 1'048'576;
inline constexpr std::uint64_t kMaxDatabaseBytes = 4'294'967'296;
inline constexpr std::uint64_t kMaxArchiveBytes = 4'294'967'296;
inline constexpr std::uint64_t kMaxScreenshotBytes = 15'728'640;
inline constexpr std::uint64_t kMaxEntries = 500'000;

// "This file is not a Quillmark backup" and "The backup file is damaged" (Validation).
CoreError not_a_backup_error();
CoreError damaged_backup_error();

// Receives an entry's bytes piece by piece; an error stops the read and is returned as is.
using ByteSink = std::function<Status(std::string_view)>;

class ZipReader {
 public:
  // Opens the archive in `bytes`, which must outlive the reader. Refuses an archive whose
  // end records declare more than kMaxEntries entries before libzip reads its directory,
  // and one that lists a name twice. Names are decoded as UTF-8 when they are valid
  // UTF-8, else as code page 437.
  static Result<ZipReader> open(std::span<const std::byte> bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The entry names in central-directory order (an index into this list names an entry).
  const std::vector<std::string>& names() const noexcept;

  // The uncompressed size the archive declares for entry `index` (nothing inflated), or
  // "The backup file is damaged" when it declares none.
  Result<std::uint64_t> declared_size(std::size_t index) const;

  // Streams at most `cap` bytes of entry `index` into `sink` and returns whether the entry
  // holds more than that. An entry whose declared size is above `cap` is reported longer
  // before anything is inflated, with nothing sent; otherwise the bytes are counted as
  // they come, so a size that lies stops the read at the cap all the same (never more
  // than one buffer is inflated past it). Only stored and deflated entries are read;
  // others, and encrypted ones, are damaged.
  Result<bool> read(std::size_t index, std::uint64_t cap, const ByteSink& sink);

 private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quillmark::core::backup
