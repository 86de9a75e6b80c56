// Legacy XLS workbooks (BIFF in a compound file) through FreeXL. FreeXL opens paths only,
// so the bytes go to a file of mode 0600 inside a private temporary folder that is
// removed on every path once the reading is over. FreeXL gives a number's date format as
// ready-made text (date, date and time, or time of day) and does not tell elapsed times
// apart.
//
// FreeXL reads past its own buffers on some crafted files, so it never runs in this
// process: a forked child opens the copy, reads every sheet into rows of text and sends
// them back over a pipe in frames; this side checks every size against the caps. A child
// that crashes, hangs past the deadline or sends a broken stream only fails the read.
#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/atomic_file.h"
#include "core/import/readers/formats.h"
#include "core/import/readers/package.h"
#include "core/system_libraries.h"

namespace quillmark::core::import::workbook {
namespace {

std::string freexl_failure(int code) {
  switch (code) {
    case FREEXL_INSUFFICIENT_MEMORY:
      return "not enough memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
      return "the compound file header is invalid";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "the file holds no workbook stream";
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_CRAFTED_FILE:
      return "the workbook stream is damaged";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
      return "the workbook uses an unsupported character set";
    default:
      return "the compound file is damaged (FreeXL error " + std::to_string(code) + ")";
  }
}

// A private folder holding one file; both are gone when this goes out of scope.
class PrivateCopy {
 public:
  static std::expected<std::unique_ptr<PrivateCopy>, std::string> write(std::span<const std::byte> bytes) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillmark-xls-XXXXXX";
    auto copy = std::unique_ptr<PrivateCopy>(new PrivateCopy());
    if (mkdtemp(pattern.data()) == nullptr) return Fail("no temporary folder (" + std::string(std::strerror(errno)) + ")");
    copy->folder_ = pattern;  // mkdtemp makes it 0700
    copy->file_ = pattern + "/workbook.xls";
    int fd = ::open(copy->file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Fail("no temporary file (" + std::string(std::strerror(errno)) + ")");
    copy->created_ = true;
    if (!write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
      int err = errno;
      ::close(fd);
      return Fail("the temporary file cannot be written (" + std::string(std::strerror(err)) + ")");
    }
    if (::close(fd) != 0) return Fail("the temporary file cannot be written");
    return copy;
  }
  const std::string& path() const { return file_; }
  ~PrivateCopy() {
    if (created_) ::unlink(file_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

 private:
  PrivateCopy() = default;
  std::string folder_, file_;
  bool created_ = false;
};

// The child's frames. Sizes are in the child's native form: both sides are one program.
enum Frame : char {
  kName = 'N',     // u32 length, name bytes
  kSheet = 'S',    // u32 index, u64 rows, u64 width, then rows x width cells (u32 length, bytes)
  kNamed = 'M',    // every name is sent
  kMissing = 'U',  // u32 index: the sheet's range cannot be given
  kFailure = 'E',  // u32 length, text: the workbook is damaged or a cap is reached
  kDone = 'D',
};

constexpr auto kDeadline = std::chrono::seconds(120);

// Buffered writes to the pipe; a failed write ends the child at once.
class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}
  void tag(Frame f) { buffer_.push_back(static_cast<char>(f)); }
  template <typename T>
  void number(T v) {
    buffer_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(std::string_view t) {
    number(static_cast<std::uint32_t>(t.size()));
    buffer_.append(t);
    if (buffer_.size() >= (1u << 20)) flush();
  }
  void flush() {
    if (!write_all(fd_, buffer_.data(), buffer_.size())) _exit(3);
    buffer_.clear();
  }

 private:
  int fd_;
  std::string buffer_;
};

// Reads the whole workbook with FreeXL and writes it as frames. Runs in the child only.
void send_workbook(const libs::FreeXl& fx, const std::string& path, const WorkbookLimits& limits, FrameWriter& out) {
  const void* handle = nullptr;
  int rc = fx.open(path.c_str(), &handle);
  auto fail = [&](std::string_view text) {
    out.tag(kFailure);
    out.text(text);
  };
  if (rc != FREEXL_OK) return fail(freexl_failure(rc));
  unsigned int count = 0;
  if (rc = fx.get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) return fail(freexl_failure(rc));
  if (count > 0xFFFF) count = 0x10000;
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (rc = fx.get_worksheet_name(handle, static_cast<unsigned short>(i), &name); rc != FREEXL_OK) {
      return fail(freexl_failure(rc));
    }
    out.tag(kName);
    out.text(name != nullptr ? name : "");
  }
  out.tag(kNamed);
  for (unsigned int index = 0; index < count; ++index) {
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (fx.select_active_worksheet(handle, static_cast<unsigned short>(index)) != FREEXL_OK ||
        fx.worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
      out.tag(kMissing);
      out.number(static_cast<std::uint32_t>(index));
      continue;
    }
    if (std::uint64_t(rows) * columns > limits.sheet_cells) {
      return fail("a sheet's used range spans more than " + std::to_string(limits.sheet_cells) + " cells");
    }
    SheetGrid grid(limits.sheet_cells);
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue value;
        if (fx.get_cell_value(handle, r, c, &value) != FREEXL_OK) continue;
        Cell cell;
        switch (value.type) {
          case FREEXL_CELL_INT:
            cell.kind = Cell::Kind::Integer;
            cell.integer = value.value.int_value;
            break;
          case FREEXL_CELL_DOUBLE:
            cell.kind = Cell::Kind::Float;
            cell.number = value.value.double_value;
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_TIME:
            cell.kind = Cell::Kind::Text;
            cell.text = value.value.text_value != nullptr ? value.value.text_value : "";
            break;
          case FREEXL_CELL_DATETIME:
            // "YYYY-MM-DD HH:MM:SS": read as ISO text so a midnight shows as the date.
            cell.kind = Cell::Kind::IsoDateTime;
            cell.text = value.value.text_value != nullptr ? value.value.text_value : "";
            if (cell.text.size() > 10 && cell.text[10] == ' ') cell.text[10] = 'T';
            break;
          default:
            continue;
        }
        if (auto s = grid.add(r, c, cell); !s) return fail(s.error());
      }
    }
    auto sheet = grid.finish();
    if (!sheet) return fail(sheet.error());
    out.tag(kSheet);
    out.number(static_cast<std::uint32_t>(index));
    out.number(static_cast<std::uint64_t>(sheet->size()));
    out.number(static_cast<std::uint64_t>(sheet->empty() ? 0 : sheet->front().size()));
    for (const auto& row : *sheet) {
      for (const auto& text : row) out.text(text);
    }
  }
  fx.close(handle);
}

// Reads the child's frames under the deadline and the byte budget.
class FrameReader {
 public:
  FrameReader(int fd, std::uint64_t budget)
      : fd_(fd), budget_(budget), deadline_(std::chrono::steady_clock::now() + kDeadline) {}

  Step read(void* out, std::size_t size) {
    if (size > budget_) return Fail("the workbook unpacks to more than the limit of bytes");
    budget_ -= size;
    auto* p = static_cast<char*>(out);
    while (size > 0) {
      if (start_ == buffer_.size()) {
        if (auto s = fill(); !s) return s;
      }
      std::size_t take = std::min(size, buffer_.size() - start_);
      std::memcpy(p, buffer_.data() + start_, take);
      start_ += take;
      p += take;
      size -= take;
    }
    return {};
  }
  template <typename T>
  std::expected<T, std::string> number() {
    T v{};
    if (auto s = read(&v, sizeof v); !s) return Fail(s.error());
    return v;
  }
  std::expected<std::string, std::string> text() {
    auto size = number<std::uint32_t>();
    if (!size) return Fail(size.error());
    if (*size > budget_) return Fail("the workbook unpacks to more than the limit of bytes");
    std::string t(*size, '\0');
    if (auto s = read(t.data(), t.size()); !s) return Fail(s.error());
    return t;
  }

 private:
  Step fill() {
    buffer_.resize(1 << 16);
    start_ = 0;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Fail("reading the workbook took too long");
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
      if (ready < 0 && errno != EINTR) return Fail("the workbook reader stopped");
      if (ready <= 0) continue;
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        buffer_.clear();
        return Fail("the workbook stream is damaged");
      }
      buffer_.resize(static_cast<std::size_t>(n));
      return {};
    }
  }

  int fd_;
  std::uint64_t budget_;
  std::chrono::steady_clock::time_point deadline_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Every sheet as the child sent it; a failure met after the names fails the reading of
// that sheet and of every later one, as reading them in turn would.
class XlsWorkbook : public Workbook {
 public:
  Step receive(FrameReader& in, const WorkbookLimits& limits) {
    for (;;) {
      auto tag = in.number<char>();
      if (!tag) return Fail(tag.error());
      switch (*tag) {
        case kName: {
          auto name = in.text();
          if (!name) return Fail(name.error());
          if (named_ || names_.size() >= 0x10000) return Fail("the workbook stream is damaged");
          names_.push_back(std::move(*name));
          break;
        }
        case kNamed:
          named_ = true;
          break;
        case kSheet:
        case kMissing: {
          auto index = in.number<std::uint32_t>();
          if (!index) return Fail(index.error());
          if (!named_ || *index != sheets_.size() || *index >= names_.size()) return Fail("the workbook stream is damaged");
          if (*tag == kMissing) {
            sheets_.emplace_back(std::nullopt);
            break;
          }
          auto rows = in.number<std::uint64_t>();
          if (!rows) return Fail(rows.error());
          auto width = in.number<std::uint64_t>();
          if (!width) return Fail(width.error());
          if ((*width == 0) != (*rows == 0) || (*width != 0 && *rows > limits.sheet_cells / *width)) return Fail("the workbook stream is damaged");
          SheetRows sheet(*rows);
          for (auto& row : sheet) {
            row.reserve(*width);
            for (std::uint64_t c = 0; c < *width; ++c) {
              auto cell = in.text();
              if (!cell) return Fail(cell.error());
              row.push_back(std::move(*cell));
            }
          }
          sheets_.emplace_back(std::move(sheet));
          break;
        }
        case kFailure: {
          auto text = in.text();
          if (!text) return Fail(text.error());
          failure_ = std::move(*text);
          break;
        }
        case kDone:
          return {};
        default:
          return Fail("the workbook stream is damaged");
      }
    }
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Step read_sheets(std::span<const std::size_t> indices, const SheetSink& take) override {
    for (std::size_t index : indices) {
      if (index >= sheets_.size()) {
        if (failure_) return Fail(*failure_);
        take(index, std::nullopt);
        continue;
      }
      take(index, std::move(sheets_[index]));
      sheets_[index].reset();
    }
    return {};
  }

  // A failure before every name arrived: the workbook cannot be opened at all.
  std::optional<std::string> open_failure() const {
    if (!named_) return failure_ ? failure_ : std::string("the workbook stream is damaged");
    return std::nullopt;
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<SheetRows>> sheets_;
  std::optional<std::string> failure_;
  bool named_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xls(std::span<const std::byte> bytes,
                                                               const WorkbookLimits& limits) {
  // Opened here, not in the child: a forked copy of a process with threads must not load
  // libraries.
  const auto& library = libs::freexl();
  if (!library) return Fail(library.error());
  auto copy = PrivateCopy::write(bytes);
  if (!copy) return Fail(copy.error());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail("the workbook reader could not start (" + std::string(std::strerror(errno)) + ")");
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return Fail("the workbook reader could not start (" + std::string(std::strerror(err)) + ")");
  }
  if (child == 0) {
    ::close(fds[0]);
    FrameWriter out(fds[1]);
    send_workbook(*library, (*copy)->path(), limits, out);
    out.tag(kDone);
    out.flush();
    _exit(0);
  }
  ::close(fds[1]);
  auto book = std::make_unique<XlsWorkbook>();
  FrameReader in(fds[0], limits.unpacked_bytes);
  auto received = book->receive(in, limits);
  ::close(fds[0]);
  if (!received) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!received) return Fail(received.error());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail("the workbook stream is damaged");
  if (auto failure = book->open_failure()) return Fail(*failure);
  return book;
}

}  // namespace quillmark::core::import::workbook
