#include "model.h"

#include <boost/json.hpp>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "trade_fields.h"

namespace quillmark::core {

namespace bj = boost::json;

std::string_view column_tag_name(ColumnTag tag) {
  switch (tag) {
    case ColumnTag::Text: return "TEXT";
    case ColumnTag::Real: return "REAL";
    case ColumnTag::Boolean: return "BOOLEAN";
    case ColumnTag::Json: return "JSON";
  }
  return "TEXT";
}

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

using trade_fields::kFields;

bj::value optional_number(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return *v;
  return nullptr;
}

bj::value number(double v) {
  if (std::isfinite(v)) return v;
  return nullptr;
}

bj::array string_array(const std::vector<std::string>& list) {
  bj::array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

}  // namespace

// ---- writing ------------------------------------------------------------------------

bj::object trade_to_json(const Trade& trade) {
  bj::object out(trade_fields::kFields.size() + 2);
  for (const auto& f : kFields) {
    std::visit(Overloaded{
                   [&](std::int64_t Trade::*m) { out.emplace(f.key, trade.*m); },
                   [&](std::string Trade::*m) { out.emplace(f.key, trade.*m); },
                   [&](double Trade::*m) { out.emplace(f.key, number(trade.*m)); },
                   [&](std::optional<double> Trade::*m) { out.emplace(f.key, optional_number(trade.*m)); },
                   [&](std::optional<bool> Trade::*m) {
                     if (trade.*m) out.emplace(f.key, *(trade.*m));
                     else out.emplace(f.key, nullptr);
                   },
                   [&](std::vector<std::string> Trade::*m) { out.emplace(f.key, string_array(trade.*m)); },
                   [&](json::SharedValue Trade::*m) { out.emplace(f.key, (trade.*m).get()); },
                   [&](std::optional<std::string> Trade::*m) {
                     if (trade.*m) out.emplace(f.key, *(trade.*m));
                     else out.emplace(f.key, nullptr);
                   },
               },
               f.member);
  }
  write_outcome_field(out, trade.outcome);
  out.emplace("day", trade.day);
  return out;
}

void write_trade(json::Writer& out, const Trade& trade) {
  out.begin_object();
  for (const auto& f : kFields) {
    out.key(f.key);
    std::visit(Overloaded{
                   [&](std::int64_t Trade::*m) { out.integer(trade.*m); },
                   [&](std::string Trade::*m) { out.string(trade.*m); },
                   [&](double Trade::*m) { out.number(trade.*m); },
                   [&](std::optional<double> Trade::*m) {
                     if (trade.*m) out.number(*(trade.*m));
                     else out.null();
                   },
                   [&](std::optional<bool> Trade::*m) {
                     if (trade.*m) out.boolean(*(trade.*m));
                     else out.null();
                   },
                   [&](std::vector<std::string> Trade::*m) {
                     out.begin_array();
                     for (const auto& s : trade.*m) out.string(s);
                     out.end_array();
                   },
                   [&](json::SharedValue Trade::*m) { out.value((trade.*m).get()); },
                   [&](std::optional<std::string> Trade::*m) {
                     if (trade.*m) out.string(*(trade.*m));
                     else out.null();
                   },
               },
               f.member);
  }
  write_outcome_field(out, trade.outcome);
  out.key("day").string(trade.day);
  out.end_object();
}

std::string trade_to_json_text(const Trade& trade) {
  std::string text;
  json::Writer w(text);
  write_trade(w, trade);
  return text;
}

// ---- reading ------------------------------------------------------------------------

std::optional<std::size_t> trade_field_index(std::string_view key) {
  if (key == "id") return trade_fields::kTradeIdField;
  if (key == "lots") return trade_fields::kQtyField;
  return trade_fields::field_index(key);
}

namespace {

using Verdict = std::optional<std::string>;

// Sets one field from its JSON value by the field's type, or says what was wrong.
Verdict read_field(Trade& t, const trade_fields::Field& f, const bj::value& v) {
  auto fail = [](const std::string& e) -> Verdict { return e; };
  return std::visit(
      Overloaded{
          [&](std::int64_t Trade::*m) -> Verdict {
            auto r = json::read_i64(v);
            if (!r) return fail(r.error());
            t.*m = *r;
            return std::nullopt;
          },
          [&](std::string Trade::*m) -> Verdict {
            if (!v.is_string()) return json::invalid_type(v, "a string");
            t.*m = std::string_view(v.get_string());
            return std::nullopt;
          },
          [&](double Trade::*m) -> Verdict {
            auto r = json::read_f64(v);
            if (!r) return fail(r.error());
            t.*m = *r;
            return std::nullopt;
          },
          [&](std::optional<double> Trade::*m) -> Verdict {
            if (v.is_null()) {
              (t.*m).reset();
              return std::nullopt;
            }
            auto r = json::read_f64(v);
            if (!r) return fail(r.error());
            t.*m = *r;
            return std::nullopt;
          },
          [&](std::optional<bool> Trade::*m) -> Verdict {
            if (v.is_null()) {
              (t.*m).reset();
              return std::nullopt;
            }
            auto r = json::read_bool(v);
            if (!r) return fail(r.error());
            t.*m = *r;
            return std::nullopt;
          },
          [&](std::vector<std::string> Trade::*m) -> Verdict {
            auto r = json::read_string_list(v);
            if (!r) return fail(r.error());
            t.*m = std::move(*r);
            return std::nullopt;
          },
          [&](json::SharedValue Trade::*m) -> Verdict {
            t.*m = v.is_null() ? json::SharedValue() : json::SharedValue(v);
            return std::nullopt;
          },
          [&](std::optional<std::string> Trade::*m) -> Verdict {
            if (v.is_null()) {
              (t.*m).reset();
              return std::nullopt;
            }
            if (!v.is_string()) return json::invalid_type(v, "a string");
            t.*m = std::string(v.get_string());
            return std::nullopt;
          },
      },
      f.member);
}

std::string too_long(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

// Reads a trade member by member or element by element, in the order given; shared by the
// value and the text reader.
class TradeReader {
 public:
  // An object member's key: the field it names, refused when that field was set already.
  Verdict key(std::string_view k) {
    pending_ = trade_field_index(k);
    in_object_ = true;
    if (!pending_) return std::nullopt;
    if (seen_.test(*pending_)) return json::duplicate_field(kFields[*pending_].key);
    seen_.set(*pending_);
    return std::nullopt;
  }

  Verdict value(const bj::value& v) {
    std::optional<std::size_t> field;
    if (in_object_) {
      field = pending_;
      pending_.reset();
    } else if (position_ < kReadableTradeFields) {
      field = position_++;
    }
    if (!field) return std::nullopt;
    return read_field(trade_, kFields[*field], v);
  }

  // The object or array closed after `count` members or elements.
  Verdict end(std::size_t count) {
    if (!in_object_ && count > kReadableTradeFields) return too_long(count);
    return std::nullopt;
  }

  Trade take() { return std::move(trade_); }

 private:
  Trade trade_;
  std::bitset<kReadableTradeFields> seen_;
  std::optional<std::size_t> pending_;
  bool in_object_ = false;
  std::size_t position_ = 0;
};

class TradeTextVisitor final : public json::TopLevelVisitor {
 public:
  Verdict scalar(bj::value&& v) override { return json::invalid_type(v, "struct Trade"); }
  Verdict key(std::string_view k) override { return reader.key(k); }
  Verdict value(bj::value&& v) override { return reader.value(v); }
  Verdict end(std::size_t count) override { return reader.end(count); }
  TradeReader reader;
};

}  // namespace

Result<Trade> trade_from_json(const bj::value& v) {
  TradeReader reader;
  if (v.is_object()) {
    for (const auto& m : v.get_object()) {
      if (auto e = reader.key(m.key())) return fail(CoreError::json(*e));
      if (auto e = reader.value(m.value())) return fail(CoreError::json(*e));
    }
  } else if (v.is_array()) {
    for (const auto& e : v.get_array()) {
      if (auto err = reader.value(e)) return fail(CoreError::json(*err));
    }
    if (auto e = reader.end(v.get_array().size())) return fail(CoreError::json(*e));
  } else {
    return fail(CoreError::json(json::invalid_type(v, "struct Trade")));
  }
  return reader.take();
}

Result<Trade> trade_from_json_text(std::string_view text) {
  TradeTextVisitor visitor;
  auto r = json::visit_top_level(text, visitor);
  if (!r) return fail(CoreError::json(r.error().text()));
  return visitor.reader.take();
}

bool keep_flag_after_edit(const bj::object& edit, std::string_view flag) {
  if (flag == "unknown-side" || flag == "pnl-review-required" || flag == "invalid-date" || flag == "missing-symbol")
    return false;
  if (flag == "invalid-broker-net") return !edit.contains("netPnl");
  return true;
}

// ---- storing ------------------------------------------------------------------------

Result<SqlValue> trade_sql_value(const bj::object& trade_json, const TradeColumn& column) {
  static const bj::value null_value;
  const bj::value* found = trade_json.if_contains(column.key);
  const bj::value& v = found ? *found : null_value;
  SqlValue out;
  if (column.tag == ColumnTag::Json) {
    out = json::to_string(v);
    return out;
  }
  switch (v.kind()) {
    case bj::kind::null: return out;
    case bj::kind::bool_: out = std::int64_t{v.get_bool() ? 1 : 0}; return out;
    case bj::kind::int64: out = static_cast<double>(v.get_int64()); return out;
    case bj::kind::uint64: out = static_cast<double>(v.get_uint64()); return out;
    case bj::kind::double_: out = v.get_double(); return out;
    case bj::kind::string: out = std::string(v.get_string()); return out;
    case bj::kind::array:
    case bj::kind::object: break;
  }
  return invalid("Unexpected trade field");
}

Result<std::vector<SqlValue>> trade_column_values(const Trade& trade) {
  bj::object object = trade_to_json(trade);
  std::vector<SqlValue> values;
  values.reserve(kTradeColumns.size());
  for (const auto& column : kTradeColumns) {
    auto v = trade_sql_value(object, column);
    if (!v) return fail(v.error());
    values.push_back(std::move(*v));
  }
  return values;
}

}  // namespace quillmark::core
