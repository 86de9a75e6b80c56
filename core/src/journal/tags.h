// The journal's tag lists (mistakes, market context, exit reasons). The tag store lives
// with the trades, whose edits check the ids a trade may carry; the journal screens and
// figures reach it through this header.
#pragma once

#include "core/trades/tags.h"
