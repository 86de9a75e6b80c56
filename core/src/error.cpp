/*
 * Turns errors into text, prefixed by kind for the user or wrapped in the kind's name for internal
 * reports. System failures become Io errors, so describe_error puts "File error: " before them.
 */
#include "core/error.h"

#include <cstring>

namespace quillmark::core {

std::string os_error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

CoreError CoreError::os(int errnum) { return io(os_error_text(errnum)); }

std::string describe_error(const CoreError& e) {
  switch (e.kind) {
    case ErrorKind::Validation: return e.message;
    case ErrorKind::Database: return "Database error: " + e.message;
    case ErrorKind::Json: return "Invalid data: " + e.message;
    case ErrorKind::Io: return "File error: " + e.message;
  }
  // Reached only when kind holds none of the four enumerators.
  return e.message;
}

std::string debug_error(const CoreError& e) {
  const char* name = "Validation";
  switch (e.kind) {
    case ErrorKind::Validation: name = "Validation"; break;
    case ErrorKind::Database: name = "Database"; break;
    case ErrorKind::Json: name = "Json"; break;
    case ErrorKind::Io: name = "Io"; break;
  }
  return std::string(name) + "(" + e.message + ")";
}

}  // namespace quillmark::core
