/*
 * Opens shared libraries at run time and hands out tables of pointers to their functions. The
 * first call of an accessor runs load, which opens the file through Library, lets the accessor's
 * lambda bind the table members by symbol name, and returns the table or an error text. The result
 * sits in a function-local static, so threads arriving meanwhile wait for it, and a failure is
 * kept as well, without another try.
 */
#include "core/system_libraries.h"

#include <dlfcn.h>
#include <unicode/uvernum.h>

// ICU's entry points carry its major version ("u_hasBinaryProperty_72"); its headers map
// each plain name to that one, so a name is spelled after that expansion.
#define QM_ICU_NAME_TEXT(name) #name
// The second macro is needed because # does not expand its argument: with ICU 72 headers,
// ucasemap_open becomes "ucasemap_open_72" here, but would stay "ucasemap_open" if stringized
// directly.
#define QM_ICU_NAME(name) QM_ICU_NAME_TEXT(name)

namespace quillmark::core::libs {

namespace {

// One opened library and the symbols asked of it; the first symbol missing spoils it.
class Library {
 public:
  // RTLD_NOW resolves the library's own undefined functions here, so a broken dependency is
  // reported as a failed open and not in the middle of a later call.
  explicit Library(const char* file) : file_(file), handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) failure_ = why();
  }

  // The pointer type comes from the table and the name from a string, and nothing checks that they
  // agree: a mismatched pair compiles.
  template <class Fn>
  Library& bind(Fn& fn, const char* name) {
    fn = nullptr;
    // Stopping here keeps the first failure's reason, and keeps a null handle from dlsym, which
    // glibc would take as a search of the whole process.
    if (!handle_ || !failure_.empty()) return *this;
    fn = reinterpret_cast<Fn>(::dlsym(handle_, name));
    if (!fn) failure_ = why();
    return *this;
  }

  // The table when every symbol was found.
  template <class Table>
  std::expected<Table, std::string> result(const Table& table, const char* what) const {
    // One missing symbol withholds the whole table, so callers get no partly filled one.
    if (failure_.empty()) return table;
    return std::unexpected(std::string("The ") + what + " library could not be loaded: " + failure_);
  }

 private:
  std::string why() const {
    // dlerror clears the error it returns, so it is read once, straight after the failing call,
    // and copied.
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string(file_);
  }

  const char* file_;
  // Not closed when the Library goes out of scope: the table's pointers lead into the mapped code.
  void* handle_;
  std::string failure_;
};

// Opens `file` and fills a table through `bind_all(library, table)`.
template <class Table, class BindAll>
std::expected<Table, std::string> load(const char* file, const char* what, BindAll bind_all) {
  // Value-initialized, so a member that no lambda binds stays null, and load still succeeds.
  Table table{};
  Library library(file);
  bind_all(library, table);
  return library.result(table, what);
}

}  // namespace

const std::expected<Zip, std::string>& zip() {
  static const auto loaded = load<Zip>("libzip.so.4", "ZIP", [](Library& lib, Zip& t) {
    lib.bind(t.error_init, "zip_error_init")
        .bind(t.error_fini, "zip_error_fini")
        .bind(t.error_strerror, "zip_error_strerror")
        .bind(t.source_buffer_create, "zip_source_buffer_create")
        .bind(t.source_free, "zip_source_free")
        .bind(t.open_from_source, "zip_open_from_source")
        .bind(t.discard, "zip_discard")
        .bind(t.strerror, "zip_strerror")
        .bind(t.get_num_entries, "zip_get_num_entries")
        .bind(t.get_name, "zip_get_name")
        .bind(t.name_locate, "zip_name_locate")
        .bind(t.stat_init, "zip_stat_init")
        .bind(t.stat_index, "zip_stat_index")
        .bind(t.fopen_index, "zip_fopen_index")
        .bind(t.fread, "zip_fread")
        .bind(t.fclose, "zip_fclose")
        .bind(t.file_strerror, "zip_file_strerror");
  });
  return loaded;
}

const std::expected<Expat, std::string>& expat() {
  static const auto loaded = load<Expat>("libexpat.so.1", "XML", [](Library& lib, Expat& t) {
    lib.bind(t.parser_create_ns, "XML_ParserCreateNS")
        .bind(t.parser_free, "XML_ParserFree")
        .bind(t.set_user_data, "XML_SetUserData")
        .bind(t.set_element_handler, "XML_SetElementHandler")
        .bind(t.set_character_data_handler, "XML_SetCharacterDataHandler")
        .bind(t.set_start_doctype_decl_handler, "XML_SetStartDoctypeDeclHandler")
        .bind(t.set_entity_decl_handler, "XML_SetEntityDeclHandler")
        .bind(t.set_param_entity_parsing, "XML_SetParamEntityParsing")
        .bind(t.parse, "XML_Parse")
        .bind(t.stop_parser, "XML_StopParser")
        .bind(t.get_error_code, "XML_GetErrorCode")
        .bind(t.error_string, "XML_ErrorString")
        .bind(t.get_current_line_number, "XML_GetCurrentLineNumber");
  });
  return loaded;
}

const std::expected<FreeXl, std::string>& freexl() {
  static const auto loaded = load<FreeXl>("libfreexl.so.1", "workbook", [](Library& lib, FreeXl& t) {
    lib.bind(t.open, "freexl_open")
        .bind(t.close, "freexl_close")
        .bind(t.get_info, "freexl_get_info")
        .bind(t.get_worksheet_name, "freexl_get_worksheet_name")
        .bind(t.select_active_worksheet, "freexl_select_active_worksheet")
        .bind(t.worksheet_dimensions, "freexl_worksheet_dimensions")
        .bind(t.get_cell_value, "freexl_get_cell_value");
  });
  return loaded;
}

const std::expected<Icu, std::string>& icu() {
  // Literals join into the file name, "libicuuc.so.72" for version 72, the same major version the
  // symbol names carry.
  static const auto loaded = load<Icu>("libicuuc.so." U_ICU_VERSION_SHORT, "Unicode", [](Library& lib, Icu& t) {
    lib.bind(t.casemap_open, QM_ICU_NAME(ucasemap_open))
        .bind(t.casemap_close, QM_ICU_NAME(ucasemap_close))
        .bind(t.utf8_to_lower, QM_ICU_NAME(ucasemap_utf8ToLower))
        .bind(t.utf8_to_upper, QM_ICU_NAME(ucasemap_utf8ToUpper))
        .bind(t.has_binary_property, QM_ICU_NAME(u_hasBinaryProperty));
  });
  return loaded;
}

}  // namespace quillmark::core::libs
