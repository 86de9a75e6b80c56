// The trade steps of a backup merge: recognising backup trades the journal already holds
// (by trade id, by broker ticket within the account, or by the trade's signature of time,
// symbol, prices and size), inserting the others or rewriting the recognised ones, and then
// pointing the backup's trade and lesson cards and its screenshots at the live row index
// of their trade. A row index belongs to one workspace, so every backup reference to one is
// translated through the maps the trades step builds.
//
// All run inside the merge's transaction (core/backup/merge.h), after the account and tag
// maps are complete; any failure ends the merge.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/backup/merge.h"
#include "core/error.h"

namespace quillmark::core {
struct Trade;
}

namespace quillmark::core::backup {

// The translations of tag ids per kind: custom mistake tags, context tags, exit reasons.
struct TagMaps {
  IdMap mistakes;
  IdMap context;
  IdMap exit_reasons;
};

// What the trades step leaves for the cards and screenshots steps.
struct TradeMaps {
  // Backup row index to live row index, for every backup trade recognised or inserted.
  std::unordered_map<std::int64_t, std::int64_t> rows;
  // The same for the trades this merge wrote: inserted, or rewritten when overwriting.
  std::unordered_map<std::int64_t, std::int64_t> written;
  // Live row indexes of the trades rewritten when overwriting.
  std::unordered_set<std::int64_t> overwritten;
};

// The trade's duplicate keys in order: "id:{tradeId}" when it has a trade id,
// "ticket:{account}:{ticket}" when it has a ticket, "sig:{account}:{fingerprint}" when it
// has an entry price.
std::vector<std::string> trade_merge_keys(const Trade& trade);

// The ids translated through the map, each kept only where it first appears.
std::vector<std::string> remap_tag_list(const std::vector<std::string>& ids, const IdMap& map);

// Recognises or inserts every backup trade, in row index order. A backup trade matches the
// live trade of its first key that a live trade holds (the lowest row index among several);
// a signature never matches a live trade whose ticket is set and differs from the backup
// trade's, as two different broker tickets are two trades. Keep mode leaves a matched
// trade as it is; overwrite mode rewrites it in place with the backup's values. Counts
// "trades".
Status merge_trades(Database& live, Database& backup, bool overwrite, MergeCounts& counts, const IdMap& accounts,
                    const TagMaps& tags, TradeMaps& maps);

// Merges the backup's showcase cards by id, a trade or lesson card renamed to
// "trade-{live row}" with the live row as its reference; such a card whose trade is not
// among the backup's trades is dropped, uncounted. Counts "showcaseCards".
Status merge_showcase_cards(Database& live, Database& backup, bool overwrite, MergeCounts& counts,
                            const TradeMaps& maps);

// When overwriting, first deletes the live screenshot rows of every rewritten trade (their
// files go on the outcome's removal list); then inserts the backup screenshots of every
// trade this merge wrote, under a new id when the live table has theirs and under a new
// file name when the live folder or this merge already uses it, queueing their files on
// the outcome's copy list. Counts "screenshots". A file name that fails the screenshot
// name check ends the merge.
Status merge_screenshots(Database& live, Database& backup, bool overwrite, MergeCounts& counts,
                         const TradeMaps& maps, const std::filesystem::path& staged_screenshots,
                         const std::filesystem::path& live_screenshots, MergeOutcome& outcome);

// The live file name for a backup screenshot file: the name itself while neither this merge
// (`chosen`) nor the live folder has it, else "{new uuid}.{extension}" ("png" for a name
// without one). The result is added to `chosen`. Fails with "Invalid screenshot file".
Result<std::string> choose_screenshot_name(const std::string& name, std::unordered_set<std::string>& chosen,
                                           const std::filesystem::path& live_screenshots);

}  // namespace quillmark::core::backup
