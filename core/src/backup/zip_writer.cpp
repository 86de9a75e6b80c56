/*
 * Writes a ZIP archive to a file descriptor through a small buffer, with ZIP64 fields for large
 * values. Each local header goes out with a zero CRC and zero sizes, which close_entry fills in
 * with pwrite once the entry's data is complete. The caller starts an entry, writes its bytes,
 * repeats that as needed and ends with finish, which builds the central directory from the records
 * kept in memory. Offsets are counted from 0, so the descriptor must be seekable, stand at the
 * start of an empty file and not be in append mode.
 */
#include "core/backup/zip_writer.h"

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <vector>

namespace quillmark::core::backup {

namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint16_t kVersion = 45;     // 4.5: ZIP64
// Day in the low 5 bits, month in the next 4, years since 1980 above: 0 << 9 | 1 << 5 | 1 = 0x21.
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0;       // 00:00:00
constexpr std::uint16_t kZip64Tag = 0x0001;
constexpr int kDeflateLevel = 6;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
// Low byte first, as ZIP needs: 0x04034b50 goes out as 50 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct EntryRecord {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint64_t header_offset = 0;
};

}  // namespace

struct ZipWriter::State {
  int fd;
  std::array<char, kBufferBytes> buffer;
  std::size_t buffered = 0;
  std::uint64_t flushed = 0;  // bytes already in the file
  std::vector<EntryRecord> entries;
  bool open_entry = false;
  bool deflating = false;
  z_stream zs{};
  bool zs_ready = false;

  explicit State(int f) : fd(f) {}
  ~State() {
    if (zs_ready) deflateEnd(&zs);
  }

  // Where the next appended byte will land in the file, so a header still in the buffer gets its
  // right offset.
  std::uint64_t offset() const { return flushed + buffered; }

  Status write_raw(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(CoreError::os(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      flushed += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  Status flush() {
    if (buffered == 0) return {};
    std::size_t n = buffered;
    // Cleared before write_raw adds the same bytes to flushed, or offset() would count them twice.
    buffered = 0;
    return write_raw(buffer.data(), n);
  }

  // Appends to the archive through the buffer; large pieces bypass it once it is empty.
  Status append(const char* data, std::size_t size) {
    if (buffered + size <= buffer.size()) {
      std::copy(data, data + size, buffer.data() + buffered);
      buffered += size;
      return {};
    }
    // With 8000 bytes buffered and 10000 coming, 192 fill the buffer, which is flushed; the other
    // 9808 are no less than a full buffer and go straight to the file.
    std::size_t room = buffer.size() - buffered;
    std::copy(data, data + room, buffer.data() + buffered);
    buffered += room;
    data += room;
    size -= room;
    if (auto st = flush(); !st) return st;
    if (size >= buffer.size()) return write_raw(data, size);
    std::copy(data, data + size, buffer.data());
    buffered = size;
    return {};
  }
  Status append(std::string_view s) { return append(s.data(), s.size()); }

  // Writes the bytes deflate produces for `in` (all of it), or finishes the stream.
  Status deflate_into(const char* in, std::size_t size, bool finish) {
    std::array<char, kBufferBytes> out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = 0;
    std::size_t left = size;
    for (;;) {
      if (zs.avail_in == 0 && left > 0) {
        // zlib counts input in 32 bits; feed larger pieces in slices.
        uInt slice = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        zs.avail_in = slice;
        left -= slice;
      }
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      int rc = ::deflate(&zs, finish && left == 0 ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR is let through: it comes when the previous call filled the output exactly and
      // nothing is left to do. The untouched output space then ends the loop below.
      if (rc == Z_STREAM_ERROR) return fail(CoreError::io("deflate failed"));
      std::size_t produced = out.size() - zs.avail_out;
      if (produced > 0) {
        if (auto st = append(out.data(), produced); !st) return st;
        entries.back().compressed += produced;
      }
      if (finish && left == 0) {
        if (rc == Z_STREAM_END) return {};
      } else if (zs.avail_in == 0 && left == 0 && zs.avail_out != 0) {
        return {};
      }
    }
  }

  // Completes the open entry: the deflate stream's end, then the CRC and the sizes
  // written into its local header.
  Status close_entry() {
    if (!open_entry) return {};
    open_entry = false;
    EntryRecord& e = entries.back();
    if (deflating) {
      if (auto st = deflate_into(nullptr, 0, true); !st) return st;
      // Keeps zlib's allocated state, so the next deflated entry starts afresh without another
      // deflateInit2.
      deflateReset(&zs);
      deflating = false;
    }
    // A short entry may still sit in the buffer, header included. Patching before this flush would
    // let the later write put the zeros back over the CRC and sizes.
    if (auto st = flush(); !st) return st;
    std::string crc;
    put32(crc, e.crc);
    std::string sizes;
    put64(sizes, e.uncompressed);
    put64(sizes, e.compressed);
    // The CRC follows 14 bytes of signature, version, flags, method, time and date. The sizes
    // follow the 30-byte fixed header, the name and 4 bytes of tag and length: for a 13-byte name,
    // 47 bytes in.
    if (auto st = patch(e.header_offset + 14, crc); !st) return st;
    return patch(e.header_offset + 30 + e.name.size() + 4, sizes);
  }

  // pwrite leaves the descriptor's position alone, so the next write still continues at the end of
  // the archive.
  Status patch(std::uint64_t at, const std::string& bytes) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0) return fail(CoreError::os(errno));
    if (static_cast<std::size_t>(n) != bytes.size()) return fail(CoreError::os(EIO));
    return {};
  }
};

ZipWriter::ZipWriter(int fd) : state_(std::make_unique<State>(fd)) {}
ZipWriter::~ZipWriter() = default;

std::uint64_t ZipWriter::size() const noexcept { return state_->offset(); }

Status ZipWriter::start_entry(std::string_view name, Method method) {
  State& s = *state_;
  if (auto st = s.close_entry(); !st) return st;
  if (name.size() > kMax16) return fail(CoreError::io("entry name too long"));
  EntryRecord e;
  e.name = std::string(name);
  e.method = method == Method::Deflated ? 8 : 0;
  e.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  // Taken after close_entry, which may still append the end of the previous deflate stream.
  e.header_offset = s.offset();

  std::string h;
  put32(h, 0x04034b50);
  put16(h, kVersion);
  put16(h, 0);  // flags: sizes are in the header, the name is ASCII
  put16(h, e.method);
  put16(h, kDosTime);
  put16(h, kDosDate);
  put32(h, 0);       // CRC-32, patched
  put32(h, kMax32);  // sizes: in the ZIP64 field
  put32(h, kMax32);
  put16(h, static_cast<std::uint16_t>(e.name.size()));
  // Tag and length of 2 bytes each, then two 8-byte sizes. Small entries carry the field too,
  // because the final size isn't known yet and the header can't grow later.
  put16(h, 20);
  h += e.name;
  put16(h, kZip64Tag);
  put16(h, 16);
  put64(h, 0);  // uncompressed, patched
  put64(h, 0);  // compressed, patched
  s.entries.push_back(std::move(e));
  if (auto st = s.append(h); !st) return st;

  if (method == Method::Deflated) {
    if (!s.zs_ready) {
      // Raw deflate (no zlib header), as ZIP stores it.
      if (deflateInit2(&s.zs, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(CoreError::io("deflate could not start"));
      s.zs_ready = true;
    }
    s.deflating = true;
  }
  // Set last, so write refuses bytes after a start that failed.
  s.open_entry = true;
  return {};
}

Status ZipWriter::write(std::string_view bytes) {
  State& s = *state_;
  if (!s.open_entry) return fail(CoreError::io("no entry is open"));
  if (bytes.empty()) return {};
  EntryRecord& e = s.entries.back();
  // crc32 counts in 32 bits as well.
  for (std::size_t at = 0; at < bytes.size();) {
    uInt slice = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    e.crc = static_cast<std::uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(bytes.data() + at), slice));
    at += slice;
  }
  e.uncompressed += bytes.size();
  if (s.deflating) return s.deflate_into(bytes.data(), bytes.size(), false);
  e.compressed += bytes.size();
  return s.append(bytes);
}

Status ZipWriter::finish() {
  State& s = *state_;
  if (auto st = s.close_entry(); !st) return st;
  const std::uint64_t cd_offset = s.offset();
  for (const auto& e : s.entries) {
    // A value of exactly 0xFFFFFFFF counts as big too, since in a 32-bit field it is the mark for
    // "see the ZIP64 field".
    bool big_u = e.uncompressed >= kMax32, big_c = e.compressed >= kMax32, big_o = e.header_offset >= kMax32;
    std::string extra;
    if (big_u || big_c || big_o) {
      // Holds only the values whose 32-bit field carries the mark, in this fixed order. An entry
      // of 5 GiB deflated to 3 GiB at offset 0 gets one 8-byte value, so extra is 12 bytes.
      std::string fields;
      if (big_u) put64(fields, e.uncompressed);
      if (big_c) put64(fields, e.compressed);
      if (big_o) put64(fields, e.header_offset);
      put16(extra, kZip64Tag);
      put16(extra, static_cast<std::uint16_t>(fields.size()));
      extra += fields;
    }
    std::string h;
    put32(h, 0x02014b50);
    put16(h, kVersion);  // made by: MS-DOS attributes (none), so unzip applies its defaults
    put16(h, kVersion);
    put16(h, 0);
    put16(h, e.method);
    put16(h, kDosTime);
    put16(h, kDosDate);
    put32(h, e.crc);
    put32(h, big_c ? kMax32 : static_cast<std::uint32_t>(e.compressed));
    put32(h, big_u ? kMax32 : static_cast<std::uint32_t>(e.uncompressed));
    put16(h, static_cast<std::uint16_t>(e.name.size()));
    put16(h, static_cast<std::uint16_t>(extra.size()));
    put16(h, 0);  // comment
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, 0);  // external attributes
    put32(h, big_o ? kMax32 : static_cast<std::uint32_t>(e.header_offset));
    h += e.name;
    h += extra;
    if (auto st = s.append(h); !st) return st;
  }
  const std::uint64_t cd_size = s.offset() - cd_offset;
  const std::uint64_t count = s.entries.size();
  const bool zip64 = count >= kMax16 || cd_offset >= kMax32 || cd_size >= kMax32;
  std::string end;
  if (zip64) {
    // Nothing of end is appended until it is complete, so this is where the ZIP64 record will
    // start; the locator after it points here.
    const std::uint64_t record_offset = s.offset();
    put32(end, 0x06064b50);
    // The bytes of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(end, 44);
    put16(end, kVersion);
    put16(end, kVersion);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_offset);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, record_offset);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count));
  put16(end, count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count));
  put32(end, cd_size >= kMax32 ? kMax32 : static_cast<std::uint32_t>(cd_size));
  put32(end, cd_offset >= kMax32 ? kMax32 : static_cast<std::uint32_t>(cd_offset));
  put16(end, 0);  // no comment
  if (auto st = s.append(end); !st) return st;
  // The tail of the archive reaches the file only here. The descriptor is neither synced nor
  // closed.
  return s.flush();
}

}  // namespace quillmark::core::backup
