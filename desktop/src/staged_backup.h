// The backup staged for restoring: built by `stage_backup`, consumed by `apply_backup`,
// cleared by `discard_backup`. The application state holds at most one.
#pragma once

namespace quillmark::desktop {

// The backup area fills in this record's fields; setup only creates the empty slot.
struct StagedBackup {};

}  // namespace quillmark::desktop
