// Which confluences pay: for a strategy's journalled trades, how often each confluence of
// its entry model is ticked and the win rate with and without it, how the trades with the
// whole checklist ticked did against the rest, how the graded setups did, and how every
// exact combination of ticked confluences did over time against all of them.
//
// Confluence names are compared as exact bytes and never trimmed; a trade's ticked names
// count once each however often they were saved.
#pragma once

#include <span>
#include <string_view>

#include "core/strategies/row.h"

namespace quillmark::core::strategies {

// Writes the members `confluences` (one entry per confluence of the record: ticked count,
// share, groups with and without it and the difference of their win rates), `adherence`
// (the trades that ticked the whole checklist against the rest; null without a record, its
// confluences or answered trades), `grades` and `combinations` (the journalled count, the
// trades that ticked a confluence the record no longer defines, one series per exact
// combination of the record's confluences, most traded first, and `all`, the series of
// every answered trade; each series holds the group's ten members, `net`, `expectancy` and
// `points` [{rowIndex, date, x, pnl, cumulative, n}] in list order, n counted from 1) into
// the open object. `strategy` may be nullptr: then a trade's
// combination is everything it ticked, in byte order. `heads` is the text of the answered
// trades' series point heads (RowTrade::head_at, head_end).
void write_confluence_analysis(json::Writer& out, std::span<const RowTrade> answered, const Strategy* strategy,
                               std::string_view heads);

}  // namespace quillmark::core::strategies
