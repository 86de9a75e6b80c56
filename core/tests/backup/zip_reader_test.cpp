// The reader of backup archives from outside: limits before and while inflating, names,
// and the three classes of failure.
#include "core/backup/zip_reader.h"

#include <gtest/gtest.h>

#include "testing/memory_db.h"
#include "testing/zip_bytes.h"

namespace quillmark::core::backup {
namespace {

using namespace testing;
using fixtures::error_of;
using Method = ZipWriter::Method;

constexpr std::uint64_t kMiB = 1 << 20;

// Reads entry `index` with `cap`; the bytes the sink saw and the reader's answer.
struct ReadOut {
  std::string bytes;
  // Tells a refusal from an empty read: 0 means the sink was not called at all, which an empty
  // `bytes` alone would not prove.
  std::size_t calls = 0;
  // True when the entry holds more than the cap, false when it was read whole, or the error that
  // ended the read.
  Result<bool> longer = false;
};
ReadOut read_entry(ZipReader& reader, std::size_t index, std::uint64_t cap) {
  ReadOut out;
  // The sink answers with an empty Status, which lets the read go on; the cap or an error of the
  // reader is then what can end it early.
  out.longer = reader.read(index, cap, [&](std::string_view piece) -> Status {
    ++out.calls;
    out.bytes.append(piece);
    return {};
  });
  return out;
}

// The last sample has the 22 bytes of an end record without a comment, but its fields are all 0xFF
// and describe no directory. The signature alone must not be enough to count as an archive.
TEST(ZipReader, BytesThatAreNoArchiveAreNotABackup) {
  for (std::string bytes : {std::string(), std::string("P"), std::string("PK"), std::string("{\"format\":1}"),
                            std::string("PK\x05\x06", 4) + std::string(18, '\xff')}) {
    EXPECT_EQ(error_of(ZipReader::open(as_bytes(bytes))), "This file is not a Quillmark backup") << bytes;
  }
}

TEST(ZipReader, DeclaredSizeAboveTheCapIsLongerBeforeAnythingIsInflated) {
  const std::string z = zip_of({{"screenshots/big.png", std::string(20 * kMiB, 'a'), Method::Deflated}});
  auto reader = ZipReader::open(as_bytes(z));
  ASSERT_TRUE(reader);
  auto capped = read_entry(*reader, 0, 15 * kMiB);
  ASSERT_TRUE(capped.longer);
  EXPECT_TRUE(*capped.longer);
  EXPECT_EQ(capped.calls, 0u);

  // The cap is inclusive: 20 MiB of content under a cap of 20 MiB is not longer. The same reader
  // is used again, so the refusal before must leave it able to read.
  auto whole = read_entry(*reader, 0, 20 * kMiB);
  ASSERT_TRUE(whole.longer);
  EXPECT_FALSE(*whole.longer);
  EXPECT_EQ(whole.bytes.size(), 20 * kMiB);
}

// The claimed 10 bytes pass a check against the cap of 1000, so the stop has to come from counting
// what is really unpacked. The sink then gets exactly the first 1000 of the 300,000 bytes.
TEST(ZipReader, ASizeThatLiesStopsAtTheCap) {
  for (auto method : {Method::Stored, Method::Deflated}) {
    std::string z = zip_of({{"screenshots/a.png", std::string(300'000, 'b'), method}});
    // Both headers claim 10 bytes once unpacked.
    auto h = headers_of(z).at(0);
    // The unpacked size is the 4-byte field at offset 24 of the central header.
    put_le(z, h.central + 24, 4, 10);
    // The local size sits in the ZIP64 extra field, behind the 30 fixed bytes, the name and the 4
    // bytes of field id and length. For this name of 17 bytes that is offset 51.
    put_le(z, h.local + 30 + get_le(z, h.local + 26, 2) + 4, 8, 10);
    auto reader = ZipReader::open(as_bytes(z));
    ASSERT_TRUE(reader);
    auto out = read_entry(*reader, 0, 1000);
    ASSERT_TRUE(out.longer) << describe_error(out.longer.error());
    EXPECT_TRUE(*out.longer);
    EXPECT_EQ(out.bytes, std::string(1000, 'b'));
  }
}

TEST(ZipReader, ABadChecksumIsAFileError) {
  std::string z = zip_of({{"quillmark.sqlite3", std::string(5000, 'c'), Method::Deflated}});
  auto h = headers_of(z).at(0);
  // Flipping the lowest bit in both headers keeps them in agreement with each other, so the
  // mismatch shows up against the data and not between the headers.
  put_le(z, h.central + 16, 4, get_le(z, h.central + 16, 4) ^ 1);
  put_le(z, h.local + 14, 4, get_le(z, h.local + 14, 4) ^ 1);
  auto reader = ZipReader::open(as_bytes(z));
  ASSERT_TRUE(reader);
  // The cap lies above the 5000 bytes of the entry, so the read gets to the end, where the
  // checksum of the whole can be compared. Opening has already succeeded by then.
  auto out = read_entry(*reader, 0, 10'000);
  EXPECT_EQ(error_of(out.longer), "File error: CRC error");
}

TEST(ZipReader, DamagedArchives) {
  // A name listed twice: two tools could read two different backups.
  EXPECT_EQ(error_of(ZipReader::open(as_bytes(zip_of({{"a", "1"}, {"b", "2"}, {"a", "3"}})))),
            "The backup file is damaged");

  // An encrypted entry, and one in a compression the reader does not take.
  const std::string plain = zip_of({{"backup.json", "{}", Method::Stored}});
  auto h = headers_of(plain).at(0);
  std::string encrypted = plain;
  // Bit 0 of the flags marks an entry as encrypted; the flags are at offset 8 in the central
  // header and at 6 in the local one.
  put_le(encrypted, h.central + 8, 2, 1);
  put_le(encrypted, h.local + 6, 2, 1);
  std::string unknown = plain;
  // The compression method follows the flags. 6 is neither 0 (stored) nor 8 (deflated).
  put_le(unknown, h.central + 10, 2, 6);
  put_le(unknown, h.local + 8, 2, 6);
  // Both archives still open, since their directories can be read; the refusal comes when the
  // entry itself is read.
  for (const std::string* z : {&encrypted, &unknown}) {
    auto reader = ZipReader::open(as_bytes(*z));
    ASSERT_TRUE(reader);
    EXPECT_EQ(error_of(read_entry(*reader, 0, 100).longer), "The backup file is damaged");
  }

  // End records that declare more entries than any backup holds, refused before the
  // directory is read.
  std::vector<Part> many;
  // More than the 65,535 entries a 16-bit count can hold, so that the archive gets a ZIP64 end
  // record to alter.
  for (int i = 0; i < 66'000; ++i) many.push_back({std::to_string(i), "", Method::Stored});
  std::string z = zip_of(many);
  std::size_t record = z.rfind(std::string("PK\x06\x06", 4));
  // Offsets 24 and 32 hold the entry count of this disk and the total. Both are raised so that
  // they agree, while the directory keeps its 66,000 entries.
  put_le(z, record + 24, 8, 600'000);
  put_le(z, record + 32, 8, 600'000);
  EXPECT_EQ(error_of(ZipReader::open(as_bytes(z))), "The backup file is damaged");
}

// The first name is valid UTF-8 and stays as it is. The bytes 0x80 0x81 are not, and become Ç and
// ü, their letters in code page 437, written as UTF-8.
TEST(ZipReader, NamesAreUtf8OrCodePage437) {
  const std::string z = zip_of({{"screenshots/\xc3\xa9t\xc3\xa9.png", "1"}, {"screenshots/\x80\x81.png", "2"}});
  auto reader = ZipReader::open(as_bytes(z));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->names(),
            (std::vector<std::string>{"screenshots/\xc3\xa9t\xc3\xa9.png", "screenshots/\xc3\x87\xc3\xbc.png"}));
}

TEST(ZipReader, ASinkErrorStopsTheRead) {
  const std::string z = zip_of({{"a", std::string(200'000, 'd'), Method::Stored}});
  auto reader = ZipReader::open(as_bytes(z));
  ASSERT_TRUE(reader);
  std::size_t calls = 0;
  // The cap of 1 MiB is well above the 200,000 bytes, so the sink's failure is what ends the read.
  // Its error must come back unchanged, with no second call.
  auto r = reader->read(0, kMiB, [&](std::string_view) -> Status {
    ++calls;
    return fail(CoreError::os(28));
  });
  EXPECT_EQ(error_of(r), "File error: No space left on device (os error 28)");
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace quillmark::core::backup
