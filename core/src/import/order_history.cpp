#include "core/import/order_history.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <string_view>
#include <tuple>

namespace quillmark::core::import {
namespace {

constexpr double kFlat = 1e-9;

// The stop or limit orders of one symbol and side, by placing time; orders placed at the
// same time keep their file order. Looking up the first one placed within a window gives
// what scanning every order of the file in time order would, without that scan for each
// of a long history's positions.
using Placed = std::vector<std::pair<std::string_view, double>>;
using BracketIndex = std::map<std::tuple<std::string_view, bool, bool>, Placed, std::less<>>;

BracketIndex index_brackets(const std::vector<BracketOrder>& brackets) {
  BracketIndex index;
  for (const auto& b : brackets) index[{b.symbol, b.buy, b.is_stop}].emplace_back(b.time, b.price);
  for (auto& [key, orders] : index) {
    std::stable_sort(orders.begin(), orders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return index;
}

// The price of the first order of `key` placed within [from, to], if any.
std::optional<double> first_placed(const BracketIndex& index, std::string_view symbol, bool buy, bool is_stop,
                                   std::string_view from, std::string_view to) {
  auto it = index.find(std::make_tuple(symbol, buy, is_stop));
  if (it == index.end()) return std::nullopt;
  const Placed& orders = it->second;
  auto first = std::lower_bound(orders.begin(), orders.end(), from,
                                [](const auto& order, std::string_view t) { return order.first < t; });
  if (first == orders.end() || first->first > to) return std::nullopt;
  return first->second;
}

}  // namespace

void match_order_history(std::vector<Fill>& fills, const std::vector<std::string>& placed_times,
                         const std::vector<BracketOrder>& brackets) {
  const BracketIndex index = index_brackets(brackets);

  std::vector<std::size_t> order(fills.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fills[a].time < fills[b].time; });
  std::map<std::string_view, std::vector<std::size_t>> groups;
  for (std::size_t i : order) groups[fills[i].symbol].push_back(i);

  for (const auto& [symbol, members] : groups) {
    double position = 0;
    std::string previous_end;
    std::size_t opening = 0;
    bool in_position = false;
    for (std::size_t i : members) {
      const bool flat_before = std::abs(position) < kFlat;
      if (flat_before) opening = i;
      position += fills[i].buy ? fills[i].qty : -fills[i].qty;
      const bool flat_after = std::abs(position) < kFlat;
      if (!(flat_after && (flat_before || in_position))) {
        in_position = !flat_after && (flat_before || in_position);
        continue;
      }
      in_position = false;

      Fill& o = fills[opening];
      std::string_view start = o.time;
      if (opening < placed_times.size() && !placed_times[opening].empty() && placed_times[opening] <= o.time) {
        start = placed_times[opening];
      }
      if (previous_end > start) start = previous_end;
      std::string_view end = fills[i].time;
      if (auto stop = first_placed(index, symbol, !o.buy, true, start, end)) {
        if (o.buy ? *stop < o.price : *stop > o.price) o.stop = *stop;
      }
      if (auto target = first_placed(index, symbol, !o.buy, false, start, end)) {
        if (o.buy ? *target > o.price : *target < o.price) o.target = *target;
      }
      previous_end = end;
    }
  }
}

}  // namespace quillmark::core::import
