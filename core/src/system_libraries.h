// The libraries only some commands need (ZIP packages, XML parts, legacy workbooks, ICU's
// case mapping), opened when first used rather than by the loader at start: a run that
// only answers a command or two (the command-line tool, the window's first page) spends
// no time mapping and linking them. Each table is filled once, on first use from any
// thread, and never unloaded; a library that cannot be opened reports why.
#pragma once

#include <expat.h>
#include <freexl.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <zip.h>

#include <expected>
#include <string>

namespace quillmark::core::libs {

// The libzip calls the backup and workbook readers make.
struct Zip {
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_discard) discard;
  decltype(&::zip_strerror) strerror;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_name_locate) name_locate;
  decltype(&::zip_stat_init) stat_init;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_file_strerror) file_strerror;
};
const std::expected<Zip, std::string>& zip();

// The expat calls of the workbook's XML parts.
struct Expat {
  decltype(&::XML_ParserCreateNS) parser_create_ns;
  decltype(&::XML_ParserFree) parser_free;
  decltype(&::XML_SetUserData) set_user_data;
  decltype(&::XML_SetElementHandler) set_element_handler;
  decltype(&::XML_SetCharacterDataHandler) set_character_data_handler;
  decltype(&::XML_SetStartDoctypeDeclHandler) set_start_doctype_decl_handler;
  decltype(&::XML_SetEntityDeclHandler) set_entity_decl_handler;
  decltype(&::XML_SetParamEntityParsing) set_param_entity_parsing;
  decltype(&::XML_Parse) parse;
  decltype(&::XML_StopParser) stop_parser;
  decltype(&::XML_GetErrorCode) get_error_code;
  decltype(&::XML_ErrorString) error_string;
  decltype(&::XML_GetCurrentLineNumber) get_current_line_number;
};
const std::expected<Expat, std::string>& expat();

// The FreeXL calls of the legacy workbook reader.
struct FreeXl {
  decltype(&::freexl_open) open;
  decltype(&::freexl_close) close;
  decltype(&::freexl_get_info) get_info;
  decltype(&::freexl_get_worksheet_name) get_worksheet_name;
  decltype(&::freexl_select_active_worksheet) select_active_worksheet;
  decltype(&::freexl_worksheet_dimensions) worksheet_dimensions;
  decltype(&::freexl_get_cell_value) get_cell_value;
};
const std::expected<FreeXl, std::string>& freexl();

// The ICU calls of the text rules for text beyond ASCII: case mapping and the white-space
// property.
struct Icu {
  decltype(&::ucasemap_open) casemap_open;
  decltype(&::ucasemap_close) casemap_close;
  decltype(&::ucasemap_utf8ToLower) utf8_to_lower;
  decltype(&::ucasemap_utf8ToUpper) utf8_to_upper;
  decltype(&::u_hasBinaryProperty) has_binary_property;
};
const std::expected<Icu, std::string>& icu();

}  // namespace quillmark::core::libs
