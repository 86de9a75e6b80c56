// Made-up trades for benchmarks and load tests: the i-th trade as an import of a futures
// account leaves it (prices, costs, two fills, a flag now and then, a journal entry on
// every fourth), spread over a few years of trading days and five accounts.
#pragma once

#include "core/model.h"

namespace quillmark::fixtures {

core::Trade imported_trade(int i);

}  // namespace quillmark::fixtures
