// The writer of backup archives: a standard ZIP file streamed to an open file through an
// 8 KiB buffer, entries stored or deflated (zlib, level 6) with their CRC-32, every entry
// dated 1980-01-01 00:00:00 and carrying the ZIP64 sizes in its local header, so an entry
// may grow past 4 GiB without being known in advance. No folder entries, no comment.
//
// Each local header is written before its data with placeholder sizes and patched in
// place once the entry is complete, so the file must be seekable (a regular file). The
// central directory switches to its ZIP64 forms only where a figure needs them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quillmark::core::backup {

class ZipWriter {
 public:
  enum class Method { Stored, Deflated };

  // Writes from the start of the open, empty, seekable file `fd`, which stays the
  // caller's to sync and close.
  explicit ZipWriter(int fd);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Completes the entry before, if any, and starts the entry `name`. Io kind when the
  // file can't be written (or zlib refuses, which it only does for lack of memory).
  Status start_entry(std::string_view name, Method method);

  // Adds bytes to the current entry. Io kind with the system's error when a write fails.
  Status write(std::string_view bytes);

  // Completes the last entry and writes the central directory and the end records, then
  // flushes the buffer. Io kind on failure. Nothing may be written afterwards.
  Status finish();

  // The archive's size so far, buffered bytes included.
  std::uint64_t size() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillmark::core::backup
