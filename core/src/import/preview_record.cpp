#include "core/import/preview_record.h"

#include <boost/json.hpp>

#include "core/import/staged_row.h"
#include "core/json/strict_cursor.h"

namespace quillmark::core::import {

namespace {

constexpr std::string_view kStagedKeys[] = {"trades", "fills", "mapping", "headers", "broker", "broker_zone",
                                            "zone_fixed"};
constexpr std::size_t kRequired[] = {0, 2, 3};  // trades, mapping, headers
// No fill is stored in fewer characters than this, nor a trade row in fewer than the
// other (as write_staged writes them): a list reserved for the record's length divided by
// them does not grow while it is read. The room reserved past the last record is never
// touched, and so takes no memory.
constexpr std::size_t kShortestFillText = 160;
constexpr std::size_t kShortestTradeText = 600;

// The record from an object (keys matched exactly) or an array of its seven values.
class StagedVisitor final : public json::RecordVisitor {
 public:
  explicit StagedVisitor(std::size_t text_size)
      : text_size_(text_size), trades_(trade_list_reader(staged.trades)), fills_(fill_list_reader(staged.fills)) {}

  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "struct Staged"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    in_object_ = true;
    pending_.reset();
    for (std::size_t i = 0; i < std::size(kStagedKeys); ++i)
      if (kStagedKeys[i] == k) pending_ = i;
    if (!pending_) return json::Take::skip();
    return take(*pending_);
  }
  std::expected<json::Take, std::string> element() override {
    pending_ = position_++;
    if (*pending_ >= std::size(kStagedKeys)) return json::Take::skip();
    return take(*pending_);
  }
  Verdict value(const boost::json::value& v) override { return assign(*pending_, v); }
  Verdict nested_end() override { return std::nullopt; }
  Verdict end(std::size_t count) override {
    if (!in_object_) {
      if (count < 4 || count > std::size(kStagedKeys))
        return "invalid length " + std::to_string(count) + ", expected struct Staged with 7 elements";
      return std::nullopt;
    }
    for (std::size_t i : kRequired)
      if (!seen_[i]) return json::missing_field(kStagedKeys[i]);
    return std::nullopt;
  }

  Staged staged;

 private:
  json::Take take(std::size_t field) {
    seen_[field] = true;
    // A list read one record at a time into a vector that keeps doubling moves every record
    // read so far at each step and touches twice the memory; a large file's list is reserved.
    if (field == 0) {
      staged.trades.reserve(text_size_ / kShortestTradeText);
      return json::Take::record(*trades_);
    }
    if (field == 1) {
      staged.fills.reserve(text_size_ / kShortestFillText);
      return json::Take::record(*fills_);
    }
    return json::Take::whole();
  }
  Verdict assign(std::size_t field, const boost::json::value& v) {
    switch (field) {
      case 2: staged.mapping = json::SharedValue(v); return std::nullopt;
      case 3: {
        auto list = json::read_string_list(v);
        if (!list) return std::move(list.error());
        staged.headers = std::move(*list);
        return std::nullopt;
      }
      case 4:
      case 5: {
        auto text = json::read_string(v);
        if (!text) return std::move(text.error());
        (field == 4 ? staged.broker : staged.broker_zone) = std::move(*text);
        return std::nullopt;
      }
      default: {
        auto b = json::read_bool(v);
        if (!b) return std::move(b.error());
        staged.zone_fixed = *b;
        return std::nullopt;
      }
    }
  }

  std::size_t text_size_;
  std::unique_ptr<json::RecordVisitor> trades_;
  std::unique_ptr<json::RecordVisitor> fills_;
  std::optional<std::size_t> pending_;
  bool seen_[std::size(kStagedKeys)] = {};
  bool in_object_ = false;
  std::size_t position_ = 0;
};

constexpr json::Key kTradesKey{"trades"};
constexpr json::Key kFillsKey{"fills"};
constexpr json::Key kMappingKey{"mapping"};
constexpr json::Key kHeadersKey{"headers"};
constexpr json::Key kBrokerKey{"broker"};
constexpr json::Key kBrokerZoneKey{"broker_zone"};
constexpr json::Key kZoneFixedKey{"zone_fixed"};

// The record as write_staged writes it, its fills read straight into their records and its
// trades and mapping by the general reader; nothing when the text takes any other form.
std::optional<Staged> read_written_staged(std::string_view text) {
  json::StrictCursor in(text);
  Staged staged;
  if (!in.literal("{") || !in.key(kTradesKey)) return std::nullopt;
  if (!in.literal("[]")) {
    std::string_view trades;
    if (!in.pass_value(trades)) return std::nullopt;
    staged.trades.reserve(text.size() / kShortestTradeText);
    auto reader = trade_list_reader(staged.trades);
    if (!json::read_record_text(trades, *reader)) return std::nullopt;
  }
  if (!in.member(kFillsKey)) return std::nullopt;
  if (!in.literal("[]")) {
    staged.fills.reserve(text.size() / kShortestFillText);
    auto used = read_written_fills(in.rest(), staged.fills);
    if (!used) return std::nullopt;
    in.skip(*used);
  }
  std::string_view mapping;
  if (!in.member(kMappingKey) || !in.pass_value(mapping)) return std::nullopt;
  auto mapping_value = json::parse_text(mapping);
  if (!mapping_value) return std::nullopt;
  staged.mapping = json::SharedValue(std::move(*mapping_value));
  if (!in.member(kHeadersKey) || !in.literal("[")) return std::nullopt;
  if (!in.literal("]")) {
    do {
      std::string_view header;
      if (!in.string(header)) return std::nullopt;
      staged.headers.emplace_back(header);
    } while (in.literal(","));
    if (!in.literal("]")) return std::nullopt;
  }
  std::string_view broker, broker_zone;
  if (!in.member(kBrokerKey) || !in.string(broker) || !in.member(kBrokerZoneKey) || !in.string(broker_zone))
    return std::nullopt;
  staged.broker = broker;
  staged.broker_zone = broker_zone;
  if (!in.member(kZoneFixedKey) || !in.boolean(staged.zone_fixed) || !in.literal("}") || !in.at_end())
    return std::nullopt;
  return staged;
}

}  // namespace

Result<Staged> staged_from_json_text(std::string_view text) {
  // The record as this system wrote it is read in one quick pass; any other text (damaged,
  // or written by hand) by the general reader, which also gives every failure.
  if (auto written = read_written_staged(text)) return std::move(*written);
  StagedVisitor visitor(text.size());
  if (auto r = json::read_record_text(text, visitor); !r) return fail(CoreError::json(r.error().text()));
  return std::move(visitor.staged);
}

void write_staged(json::Writer& out, const Staged& staged) {
  out.begin_object();
  out.key(kTradesKey);
  write_stored_rows(out, staged.trades);
  out.key(kFillsKey);
  write_fills(out, staged.fills);
  out.key(kMappingKey);
  staged.mapping.write(out);
  out.key(kHeadersKey).begin_array();
  for (const auto& h : staged.headers) out.string(h);
  out.end_array();
  out.key(kBrokerKey).string(staged.broker);
  out.key(kBrokerZoneKey).string(staged.broker_zone);
  out.key(kZoneFixedKey).boolean(staged.zone_fixed);
  out.end_object();
}

std::string staged_to_json_text(const Staged& staged) {
  std::string text;
  json::Writer out(text);
  write_staged(out, staged);
  return text;
}

}  // namespace quillmark::core::import
