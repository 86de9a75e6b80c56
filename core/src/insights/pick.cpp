/*
 * Draws one insight by walking the candidates' strengths until a given fraction of their sum is
 * used up, and makes such a fraction from a random UUID. The two halves are not joined here: a
 * caller gets the fraction, which can fail, and hands it to the pick, which gives the same answer
 * for the same input.
 */
#include "core/insights/pick.h"

#include <boost/json.hpp>

#include <cstdint>
#include <vector>

#include "core/ids.h"

namespace quillmark::core::insights {

namespace bj = boost::json;

namespace {

double weight_of(const bj::object& insight) {
  const bj::value* s = insight.if_contains("strength");
  if (!s || !s->is_number()) return 0;
  return s->to_number<double>();
}

std::string_view id_of(const bj::object& insight) {
  const bj::value* id = insight.if_contains("id");
  const bj::string* text = id ? id->if_string() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bj::value pick_weighted_insight(const bj::value& insights, std::optional<std::string_view> exclude, double fraction) {
  const bj::array* list = insights.if_array();
  if (!list) return nullptr;
  // Elements that are not objects carry no id and no strength.
  static const bj::object kEmpty;
  std::vector<const bj::value*> candidates;
  for (const bj::value& v : *list) {
    const bj::object& o = v.is_object() ? v.get_object() : kEmpty;
    if (exclude && id_of(o) == *exclude) continue;
    candidates.push_back(&v);
  }
  if (candidates.empty()) return nullptr;
  auto weight = [](const bj::value* v) { return v->is_object() ? weight_of(v->get_object()) : 0.0; };
  double total = 0;
  for (const bj::value* v : candidates) total += weight(v);
  // With strengths 3 and 1, a fraction of 0.5 starts at 2 and the first candidate takes it to -1;
  // 0.8 starts at 3.2, so the second is chosen.
  double remainder = fraction * total;
  for (const bj::value* v : candidates) {
    remainder -= weight(v);
    if (remainder <= 0) return *v;
  }
  return *candidates.back();
}

double uuid_fraction(std::string_view uuid) {
  std::uint64_t value = 0;
  int digits = 0;
  for (char c : uuid) {
    if (digits == 16) break;
    int d = hex_digit(c);
    if (d < 0) continue;
    // Byte i (digits 2i and 2i+1) lands in bits 8i..8i+7.
    int byte = digits / 2;
    // The first digit of a pair is the high half of its byte: "80" as byte 7 sets only bit 63,
    // which gives 0.5.
    int shift = 8 * byte + (digits % 2 == 0 ? 4 : 0);
    value |= static_cast<std::uint64_t>(d) << shift;
    ++digits;
  }
  return static_cast<double>(value) * 0x1p-64;
}

Result<double> random_fraction() {
  auto uuid = new_uuid();
  if (!uuid) return fail(std::move(uuid.error()));
  return uuid_fraction(*uuid);
}

}  // namespace quillmark::core::insights
