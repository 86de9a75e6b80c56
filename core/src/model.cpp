#include "core/model.h"

#include <boost/json.hpp>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "core/sql.h"
#include "core/ids.h"
#include "core/memory.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/trade_rows.h"
#include "core/trade_fields.h"
#include "core/trading_day.h"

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
static_assert(std::tuple_size_v<decltype(trade_fields::kFields)> == kReadableTradeFields);

// For each position of the trade column table, the field it stores.
const std::array<std::size_t, kTradeColumns.size()> kColumnFields = [] {
  std::array<std::size_t, kTradeColumns.size()> out{};
  for (std::size_t c = 0; c < kTradeColumns.size(); ++c) out[c] = *trade_fields::field_index(kTradeColumns[c].key);
  return out;
}();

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

namespace {

// One field of the record as its JSON value.
bj::value field_json(const Trade& trade, const trade_fields::Member& member) {
  return std::visit(Overloaded{
                        [&](std::int64_t Trade::*m) { return bj::value(trade.*m); },
                        [&](std::string Trade::*m) { return bj::value(bj::string(trade.*m)); },
                        [&](double Trade::*m) { return number(trade.*m); },
                        [&](std::optional<double> Trade::*m) { return optional_number(trade.*m); },
                        [&](std::optional<bool> Trade::*m) {
                          return trade.*m ? bj::value(*(trade.*m)) : bj::value(nullptr);
                        },
                        [&](std::vector<std::string> Trade::*m) { return bj::value(string_array(trade.*m)); },
                        [&](json::SharedValue Trade::*m) { return (trade.*m).get(); },
                        [&](std::optional<std::string> Trade::*m) {
                          return trade.*m ? bj::value(bj::string(*(trade.*m))) : bj::value(nullptr);
                        },
                    },
                    member);
}

}  // namespace

bj::object trade_to_json(const Trade& trade) {
  bj::object out(trade_fields::kFields.size() + 2);
  for (const auto& f : kFields) out.emplace(f.key, field_json(trade, f.member));
  write_outcome_field(out, trade.outcome);
  out.emplace("day", trade.day);
  return out;
}

void write_trade(json::Writer& out, const Trade& trade) {
  out.begin_object();
  write_trade_members(out, trade);
  out.end_object();
}

void write_trade_members(json::Writer& out, const Trade& trade, const std::function<bool(std::string_view)>& replace) {
  for (const auto& f : kFields) {
    out.key(f.key);
    if (replace && replace(f.key)) continue;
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
                   [&](json::SharedValue Trade::*m) { (trade.*m).write(out); },
                   [&](std::optional<std::string> Trade::*m) {
                     if (trade.*m) out.string(*(trade.*m));
                     else out.null();
                   },
               },
               f.member);
  }
  static constexpr json::Key kOutcomeKey{"outcome"};
  static constexpr json::Key kDayKey{"day"};
  out.key(kOutcomeKey);
  if (!replace || !replace("outcome")) {
    if (trade.outcome) out.string(outcome_label(*trade.outcome));
    else out.null();
  }
  out.key(kDayKey);
  if (!replace || !replace("day")) out.string(trade.day);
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
    if (!in_object_ && count > kReadableTradeFields) return json::too_many_elements(count);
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

// The trade reader as the JSON reader drives it: unknown keys (and outcome and day) are
// skipped, every field is taken whole.
class TradeVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "struct Trade"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    if (auto e = reader.key(k)) return std::unexpected(std::move(*e));
    return trade_field_index(k) ? json::Take::whole() : json::Take::skip();
  }
  Verdict value(const bj::value& v) override { return reader.value(v); }
  Verdict end(std::size_t count) override { return reader.end(count); }
  TradeReader reader;
};

}  // namespace

Result<Trade> trade_from_json(const bj::value& v) {
  TradeVisitor visitor;
  if (auto e = json::read_record(v, visitor)) return fail(CoreError::json(std::move(*e)));
  return visitor.reader.take();
}

std::unique_ptr<json::RecordVisitor> trade_list_reader(std::vector<Trade>& out) {
  auto done = [&out](TradeVisitor& v) { out.push_back(v.reader.take()); };
  return std::make_unique<json::RecordListVisitor<TradeVisitor, decltype(done)>>(done);
}

Result<Trade> trade_from_json_text(std::string_view text) {
  TradeVisitor visitor;
  auto r = json::read_record_text(text, visitor);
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

namespace {

// The stored value of a column holding the JSON value `v`.
Result<SqlValue> sql_value_of(const bj::value& v, ColumnTag tag) {
  SqlValue out;
  if (tag == ColumnTag::Json) {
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

// Lists and held values of a JSON column are written straight to their compact text, into
// `text` (emptied first): the same text the JSON value would give, and a value held by its
// text is stored as that text, unparsed. False for a member of another kind.
bool write_json_column(const Trade& trade, const trade_fields::Member& member, std::string& text) {
  text.clear();
  json::Writer out(text);
  if (const auto* m = std::get_if<std::vector<std::string> Trade::*>(&member)) {
    out.begin_array();
    for (const auto& s : trade.**m) out.string(s);
    out.end_array();
    return true;
  }
  if (const auto* m = std::get_if<json::SharedValue Trade::*>(&member)) {
    (trade.**m).write(out);
    return true;
  }
  return false;
}

// A column's stored value read straight from the record: the same value its JSON object
// would give, without building the object. Texts and numbers are taken as they are; lists
// and JSON values go through their JSON form.
Result<SqlValue> column_value(const Trade& trade, const TradeColumn& column, const trade_fields::Member& member) {
  if (column.tag != ColumnTag::Json) {
    if (const auto* m = std::get_if<std::string Trade::*>(&member)) return SqlValue(trade.**m);
    if (const auto* m = std::get_if<std::optional<std::string> Trade::*>(&member))
      return trade.**m ? SqlValue(*(trade.**m)) : SqlValue();
    if (const auto* m = std::get_if<std::optional<double> Trade::*>(&member)) {
      const auto& v = trade.**m;
      return v && std::isfinite(*v) ? SqlValue(*v) : SqlValue();
    }
    if (const auto* m = std::get_if<double Trade::*>(&member))
      return std::isfinite(trade.**m) ? SqlValue(trade.**m) : SqlValue();
    if (const auto* m = std::get_if<std::optional<bool> Trade::*>(&member))
      return trade.**m ? SqlValue(std::int64_t{*(trade.**m) ? 1 : 0}) : SqlValue();
    if (const auto* m = std::get_if<std::int64_t Trade::*>(&member))
      return SqlValue(static_cast<double>(trade.**m));
  } else {
    std::string text;
    if (write_json_column(trade, member, text)) return SqlValue(std::move(text));
  }
  return sql_value_of(field_json(trade, member), column.tag);
}

}  // namespace

Result<SqlValue> trade_sql_value(const bj::object& trade_json, const TradeColumn& column) {
  static const bj::value null_value;
  const bj::value* found = trade_json.if_contains(column.key);
  return sql_value_of(found ? *found : null_value, column.tag);
}

Result<std::vector<SqlValue>> trade_column_values(const Trade& trade) {
  std::vector<SqlValue> values;
  values.reserve(kTradeColumns.size());
  for (std::size_t c = 0; c < kTradeColumns.size(); ++c) {
    auto v = column_value(trade, kTradeColumns[c], kFields[kColumnFields[c]].member);
    if (!v) return fail(v.error());
    values.push_back(std::move(*v));
  }
  return values;
}


// ---- the trades table -----------------------------------------------------------------

namespace {

std::string column_list() {
  std::string out;
  for (const auto& c : kTradeColumns) {
    if (!out.empty()) out += ',';
    out += c.column;
  }
  return out;
}

std::size_t column_of(std::string_view key) {
  for (std::size_t c = 0; c < kTradeColumns.size(); ++c)
    if (kTradeColumns[c].key == key) return c;
  return kTradeColumns.size();
}
std::size_t trade_id_column() {
  static const std::size_t c = column_of("tradeId");
  return c;
}
std::size_t date_column() {
  static const std::size_t c = column_of("date");
  return c;
}

const std::string& insert_sql() {
  static const std::string sql = [] {
    std::string marks;
    for (std::size_t i = 0; i < kTradeColumns.size(); ++i) marks += i ? ",?" : "?";
    return "INSERT INTO trades (" + column_list() + ") VALUES (" + marks + ")";
  }();
  return sql;
}

const std::string& select_sql() {
  static const std::string sql = "SELECT row_index," + column_list() + " FROM trades ORDER BY row_index";
  return sql;
}

const std::string& select_one_sql() {
  static const std::string sql = "SELECT row_index," + column_list() + " FROM trades WHERE row_index=?1";
  return sql;
}

}  // namespace

Status bind_sql_value(Statement& stmt, int index, const SqlValue& value) {
  return std::visit(Overloaded{
                        [&](std::monostate) { return stmt.bind_null(index); },
                        [&](std::int64_t i) { return stmt.bind_int64(index, i); },
                        [&](double d) { return stmt.bind_double(index, d); },
                        [&](const std::string& s) { return stmt.bind_text(index, s); },
                    },
                    value);
}

struct TradeInserter::State {
  explicit State(Database& db) : db(db) {}
  Database& db;
  Statement stmt;
  bool prepared = false;
  UuidBatch ids;
  std::string new_id;
  // The values made for the row being inserted (the JSON columns' texts and the rare
  // values that go the long way), kept until it is stored since SQLite reads them in
  // place; their room is reused from row to row.
  std::array<std::string, kTradeColumns.size()> texts;
  std::array<SqlValue, kTradeColumns.size()> values;
};

TradeInserter::TradeInserter(Database& db) : state_(std::make_unique<State>(db)) {}
TradeInserter::~TradeInserter() = default;

Status TradeInserter::insert(const Trade& trade) {
  State& s = *state_;
  if (!s.prepared) {
    auto stmt = s.db.prepare(insert_sql());
    if (!stmt) return fail(stmt.error());
    s.stmt = std::move(*stmt);
    s.prepared = true;
  }
  if (trade.trade_id.empty()) {
    auto id = s.ids.next();
    if (!id) return fail(id.error());
    s.new_id = std::move(*id);
  }
  Statement& stmt = s.stmt;
  // Every value is bound in place, the same value trade_column_values gives: the record's
  // own texts, or a text made for this row and kept until it is stored. A new trade gets
  // its id here; the opening time is the trade's date wherever both are known.
  for (std::size_t c = 0; c < kTradeColumns.size(); ++c) {
    const int index = static_cast<int>(c + 1);
    const auto& member = kFields[kColumnFields[c]].member;
    const bool json_column = kTradeColumns[c].tag == ColumnTag::Json;
    Status bound;
    if (c == trade_id_column() && trade.trade_id.empty()) {
      bound = stmt.bind_text_in_place(index, s.new_id);
    } else if (c == date_column() && !trade.entry_time.empty()) {
      bound = stmt.bind_text_in_place(index, trade.entry_time);
    } else if (const auto* m = std::get_if<std::string Trade::*>(&member); m && !json_column) {
      bound = stmt.bind_text_in_place(index, trade.**m);
    } else if (const auto* o = std::get_if<std::optional<double> Trade::*>(&member); o && !json_column) {
      const auto& v = trade.**o;
      bound = v && std::isfinite(*v) ? stmt.bind_double(index, *v) : stmt.bind_null(index);
    } else if (json_column && write_json_column(trade, member, s.texts[c])) {
      bound = stmt.bind_text_in_place(index, s.texts[c]);
    } else {
      auto v = column_value(trade, kTradeColumns[c], member);
      if (!v) return fail(v.error());
      s.values[c] = std::move(*v);
      if (const auto* held = std::get_if<std::string>(&s.values[c])) bound = stmt.bind_text_in_place(index, *held);
      else bound = bind_sql_value(stmt, index, s.values[c]);
    }
    if (!bound) return bound;
  }
  auto done = stmt.step();
  stmt.reset();
  if (!done) return fail(done.error());
  return {};
}

Status insert_trade(Database& db, const Trade& trade) { return TradeInserter(db).insert(trade); }

namespace {

// Turns the cells of one trades row into a Trade by the rules of the column table and the
// trade reader, without building the row's JSON object first. Failures keep the order in
// which the object would have been built and then read: a BLOB cell or a JSON column that
// does not parse stops the row at once; a value the trade reader refuses is reported only
// once every cell has been looked at, and the first such value wins.
class RowReader {
 public:
  // Fills `t` (a default record) from the current row; the error that stops the read, if any.
  std::optional<CoreError> read(const Statement& row, Trade& t) {
    refused_.reset();
    t.row_index = row.column_int64(0);
    for (std::size_t c = 0; c < kTradeColumns.size(); ++c) {
      const auto& field = kFields[kColumnFields[c]];
      if (auto stop = read_cell(t, row, static_cast<int>(c + 1), kTradeColumns[c].tag, field)) return stop;
    }
    if (refused_) return CoreError::json(std::move(*refused_));
    return std::nullopt;
  }

 private:
  std::optional<std::string> refused_;

  // Notes the first value the trade reader would refuse.
  void refuse(const bj::value& found, std::string_view expected) {
    if (!refused_) refused_ = json::invalid_type(found, expected);
  }
  void refuse(std::string message) {
    if (!refused_) refused_ = std::move(message);
  }

  // The JSON value an INTEGER, REAL or NULL cell stands for.
  static bj::value scalar(const Statement& row, int i, ColumnTag tag) {
    switch (row.column_type(i)) {
      case ColumnType::Integer:
        if (tag == ColumnTag::Boolean) return row.column_int64(i) != 0;
        return row.column_int64(i);
      case ColumnType::Real: return number(row.column_double(i));
      default: return nullptr;
    }
  }

  static std::string text_of(std::string_view cell) {
    if (auto repaired = text::replace_invalid_utf8(cell)) return std::move(*repaired);
    return std::string(cell);
  }

  // The text into the field itself, with no string in between.
  static void assign_text(std::string& field, std::string_view cell) {
    if (auto repaired = text::replace_invalid_utf8(cell)) field = std::move(*repaired);
    else field.assign(cell);
  }

  std::optional<CoreError> read_cell(Trade& t, const Statement& row, int i, ColumnTag tag,
                                     const trade_fields::Field& f) {
    ColumnType type = row.column_type(i);
    // The cells nearly every row holds, taken straight into their fields: a text in a text
    // column, a finite number in a number column. Everything else goes the long way below.
    if (type == ColumnType::Text && tag == ColumnTag::Text) {
      if (auto* m = std::get_if<std::string Trade::*>(&f.member)) {
        assign_text(t.*(*m), row.column_text(i));
        return std::nullopt;
      }
    } else if (type == ColumnType::Real) {
      if (auto* o = std::get_if<std::optional<double> Trade::*>(&f.member)) {
        if (double d = row.column_double(i); std::isfinite(d)) {
          t.*(*o) = d;
          return std::nullopt;
        }
      } else if (auto* m = std::get_if<double Trade::*>(&f.member)) {
        if (double d = row.column_double(i); std::isfinite(d)) {
          t.*(*m) = d;
          return std::nullopt;
        }
      }
    }
    if (type == ColumnType::Blob) return CoreError::validation("Unexpected database value");

    // This system never stores NULL in a text or JSON column, but an older release or a
    // restored workspace may have: such a cell reads as the field's default ("", an empty
    // list, null fills), so one odd row cannot keep every trade from being read. The same
    // holds for the two ratings, where the schema allows NULL too: it reads as 0, not
    // rated. The outcome override keeps NULL as "no override".
    if (type == ColumnType::Null &&
        (std::holds_alternative<std::string Trade::*>(f.member) || std::holds_alternative<double Trade::*>(f.member) ||
         std::holds_alternative<std::vector<std::string> Trade::*>(f.member) ||
         std::holds_alternative<json::SharedValue Trade::*>(f.member)))
      return std::nullopt;

    // A JSON column holds a list of texts or, for the fills, any value.
    if (type == ColumnType::Text && tag == ColumnTag::Json) {
      std::string_view cell = row.column_text(i);
      if (auto* list = std::get_if<std::vector<std::string> Trade::*>(&f.member)) {
        if (cell == "[]") return std::nullopt;  // the common empty list, without a parse
        // The parsed list only lives until its strings are taken: keep it on the stack.
        unsigned char buffer[2048];
        bj::monotonic_resource scratch(buffer, sizeof buffer);
        auto parsed = json::parse_text(cell, &scratch);
        if (!parsed) return CoreError::json(parsed.error().text());
        auto strings = json::read_string_list(*parsed);
        if (!strings) refuse(std::move(strings.error()));
        else t.*(*list) = std::move(*strings);
        return std::nullopt;
      }
      auto& held = std::get<json::SharedValue Trade::*>(f.member);
      if (cell == "null") return std::nullopt;
      // Fills are carried through to replies far more often than they are looked into:
      // check the text without building it, then hold the text as stored (the app stores
      // it compact), to be parsed only if someone asks for the value.
      auto compact = json::check_text(cell);
      if (!compact) return CoreError::json(compact.error().text());
      if (*compact) {
        t.*held = json::SharedValue::from_text(cell);
        return std::nullopt;
      }
      // Text written by hand or by an older release: kept in the writer's form.
      auto parsed = json::parse_text(cell);
      if (!parsed) return CoreError::json(parsed.error().text());
      t.*held = json::SharedValue::from_text(json::to_string(*parsed));
      return std::nullopt;
    }

    if (type == ColumnType::Text) {
      std::string_view cell = row.column_text(i);
      if (auto* m = std::get_if<std::string Trade::*>(&f.member)) {
        assign_text(t.*(*m), cell);
      } else if (auto* o = std::get_if<std::optional<std::string> Trade::*>(&f.member)) {
        t.*(*o) = text_of(cell);
      } else {
        bj::value found(text_of(cell));
        std::visit(Overloaded{
                       [&](double Trade::*) { refuse(found, "f64"); },
                       [&](std::optional<double> Trade::*) { refuse(found, "f64"); },
                       [&](std::optional<bool> Trade::*) { refuse(found, "a boolean"); },
                       [&](std::vector<std::string> Trade::*) { refuse(found, "a sequence"); },
                       [&](json::SharedValue Trade::*m) { t.*m = json::SharedValue(std::move(found)); },
                       [&](auto) { refuse(found, "i64"); },  // the row index, which is no column
                   },
                   f.member);
      }
      return std::nullopt;
    }

    // INTEGER, REAL or NULL: read as the JSON value it stands for.
    bj::value v = scalar(row, i, tag);
    if (auto verdict = read_field(t, f, v)) refuse(std::move(*verdict));
    return std::nullopt;
  }
};

}  // namespace

namespace {

// Reads every trades row in row index order into a list, calling `settle` on each trade
// while its row is in hand.
template <class Settle>
Result<std::vector<Trade>> read_rows(Database& db, Settle settle) {
  // Sizing the list once spares moving every record on each growth and touching twice
  // the memory.
  auto count = db.query_row("SELECT COUNT(*) FROM trades", [](const Statement& r) { return r.column_int64(0); });
  if (!count) return fail(count.error());
  auto stmt = db.prepare(select_sql());
  if (!stmt) return fail(stmt.error());
  std::vector<Trade> out;
  out.reserve(static_cast<std::size_t>(*count));
  RowReader reader;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    Trade& t = out.emplace_back();
    if (auto stop = reader.read(*stmt, t)) return fail(std::move(*stop));
    settle(t);
  }
  return out;
}

}  // namespace

Result<std::vector<Trade>> read_trade_rows(Database& db) {
  return read_rows(db, [](Trade&) {});
}

Status for_each_trade_row(Database& db, const std::function<Status(const Statement&, Trade&)>& visit) {
  auto stmt = db.prepare(select_sql());
  if (!stmt) return fail(stmt.error());
  RowReader reader;
  Trade t;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return {};
    t = Trade();
    if (auto stop = reader.read(*stmt, t)) return fail(std::move(*stop));
    if (auto s = visit(*stmt, t); !s) return s;
  }
}

namespace {

// A text cell as the trade reader takes it ("" for NULL); nothing for a cell of another kind.
std::optional<std::string_view> key_cell(const Statement& row, int i, std::string& repaired) {
  switch (row.column_type(i)) {
    case ColumnType::Null: return std::string_view();
    case ColumnType::Text: {
      std::string_view cell = row.column_text(i);
      if (auto fixed = text::replace_invalid_utf8(cell)) {
        repaired = std::move(*fixed);
        return std::string_view(repaired);
      }
      return cell;
    }
    default: return std::nullopt;
  }
}

// The row indexes of the rows `take` picks by two short cells, read by one pass of `sql`,
// appended to `rows`. Rows whose cells are not texts are taken.
template <class Take>
Status pick_rows(Database& db, std::string_view sql, Take take, std::vector<std::int64_t>& rows) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  std::string first, second;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return {};
    auto a = key_cell(*stmt, 1, first);
    auto b = key_cell(*stmt, 2, second);
    if (!a || !b || take(*a, *b)) rows.push_back(stmt->column_int64(0));
  }
}

}  // namespace

Result<std::vector<Trade>> read_trade_rows_if(Database& db, const std::function<bool(std::string_view)>& by_ticket,
                                              const std::function<bool(std::string_view, std::string_view)>& by_time) {
  // The rows are picked from the two indexes that hold these cells (the ticket by account,
  // the entry time with the date), each read whole by SQLite without touching the table's
  // long rows; only the rows picked are read whole.
  std::vector<std::int64_t> picked;
  if (auto s = pick_rows(
          db, "SELECT row_index,ticket,account_id FROM trades",
          [&](std::string_view ticket, std::string_view) { return !ticket.empty() && by_ticket(ticket); }, picked);
      !s)
    return fail(s.error());
  if (auto s = pick_rows(db, "SELECT row_index,entry_time,date_time FROM trades", by_time, picked); !s)
    return fail(s.error());
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  auto total = db.query_row("SELECT COUNT(*) FROM trades", [](const Statement& r) { return r.column_int64(0); });
  if (!total) return fail(total.error());

  std::vector<Trade> out;
  out.reserve(picked.size());
  RowReader reader;
  // Most of the table picked (a file imported again): one pass beats a lookup per row.
  const bool scan = picked.size() * 4 > static_cast<std::size_t>(*total);
  auto stmt = db.prepare(scan ? select_sql() : select_one_sql());
  if (!stmt) return fail(stmt.error());
  if (scan) {
    std::size_t next = 0;
    while (next < picked.size()) {
      auto more = stmt->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      if (stmt->column_int64(0) != picked[next]) continue;
      ++next;
      if (auto stop = reader.read(*stmt, out.emplace_back())) return fail(std::move(*stop));
    }
    return out;
  }
  for (std::int64_t row_index : picked) {
    if (auto b = stmt->bind_int64(1, row_index); !b) return fail(b.error());
    auto found = stmt->step();
    if (!found) return fail(found.error());
    if (*found) {
      if (auto stop = reader.read(*stmt, out.emplace_back())) return fail(std::move(*stop));
    }
    stmt->reset();
  }
  return out;
}

Result<std::optional<Trade>> read_trade_row(Database& db, std::int64_t row_index) {
  auto stmt = db.prepare(select_one_sql());
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_int64(1, row_index); !b) return fail(b.error());
  auto found = stmt->step();
  if (!found) return fail(found.error());
  if (!*found) return std::optional<Trade>();
  Trade t;
  RowReader reader;
  if (auto stop = reader.read(*stmt, t)) return fail(std::move(*stop));
  return std::optional<Trade>(std::move(t));
}

Result<std::vector<Trade>> load_trades(Database& db) {
  // The list is built again on every call: build it in memory the last one freed.
  keep_freed_memory();
  auto settings = load_settings(db);
  if (!settings) return fail(settings.error());
  BreakevenSettings breakeven = load_breakeven_settings(*settings);
  std::optional<TimeOfDay> start = trading_day_start(*settings);
  // Trades of one account come in runs: its band is looked up once per run.
  std::string band_account;
  std::int64_t band = to_cents(breakeven.rule_for(band_account).amount);
  return read_rows(db, [&](Trade& t) {
    t.outcome = pnl::outcome(t, breakeven);
    if (t.account != band_account) {
      band_account = t.account;
      band = to_cents(breakeven.rule_for(band_account).amount);
    }
    t.breakeven_band_cents = band;
    if (start) t.day = trade_trading_day(t, start);
  });
}

}  // namespace quillmark::core
