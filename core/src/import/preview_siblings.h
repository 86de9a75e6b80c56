// Which stored previews were made from the same text. The importer previews a file once to
// learn it and again with the mapping the trader confirmed (and again for each changed
// choice); only the last is committed, and the others would otherwise stay in
// `import_previews`, each holding the whole file, until a day had passed. The commit asks
// here for the previews of its own text and deletes them with its own.
//
// Kept in memory for the life of the process, for the few texts previewed last: a preview
// made before a restart is cleared by the daily clean-up instead. Thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::core::import {

// A digest of a file's text (BLAKE2b, 128 bits): equal digests are the same text.
using TextDigest = std::array<unsigned char, 16>;
TextDigest digest_text(std::string_view text);

// Notes that the stored preview `preview_id` was made from the text with `digest`.
void note_preview(const TextDigest& digest, std::string preview_id);

// The other previews noted for the text of `preview_id`, oldest first; empty when the
// preview was never noted here.
std::vector<std::string> preview_siblings(std::string_view preview_id);

// Forgets `preview_id` and the previews noted for its text: called once they are deleted.
void forget_previews_of(std::string_view preview_id);

}  // namespace quillmark::core::import
