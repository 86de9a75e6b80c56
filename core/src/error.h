// The one error type of the core library. Every core operation that can fail returns
// Result<T>: the value, or a CoreError whose text (describe_error) is exactly what the
// trader reads in the page's error dialog, so the kinds and texts are user interface.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillmark::core {

// Four kinds, in this order. Validation carries a sentence written by the program;
// the other three carry the underlying failure's own message unchanged.
enum class ErrorKind { Validation, Database, Json, Io };

struct CoreError {
  ErrorKind kind = ErrorKind::Validation;
  std::string message;

  static CoreError validation(std::string m) { return {ErrorKind::Validation, std::move(m)}; }
  static CoreError database(std::string m) { return {ErrorKind::Database, std::move(m)}; }
  static CoreError json(std::string m) { return {ErrorKind::Json, std::move(m)}; }
  static CoreError io(std::string m) { return {ErrorKind::Io, std::move(m)}; }
  // A failure reported by the operating system: its description and " (os error N)".
  static CoreError os(int errnum);

  bool operator==(const CoreError&) const = default;
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<CoreError> invalid(std::string m) { return fail(CoreError::validation(std::move(m))); }

// The operating system's description of errno `errnum` followed by " (os error N)".
std::string os_error_text(int errnum);

// The user-facing text: the validation message as is, or "Database error: {}",
// "Invalid data: {}", "File error: {}". Never fails, adds no full stop or newline.
std::string describe_error(const CoreError& e);

// Kind name and content in parentheses, e.g. `Database(no such table: x)`. Only for
// reports of internal consistency failures, never for a reply.
std::string debug_error(const CoreError& e);

}  // namespace quillmark::core
