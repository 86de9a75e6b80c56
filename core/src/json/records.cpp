// Records read from parsed values (command arguments), with the keys their text repeated.
// The text reader's side of records lives with the reader.
#include "core/json.h"

#include <boost/json.hpp>

#include <algorithm>

namespace quillmark::core::json {

namespace bj = boost::json;

namespace {

// An object's identity for the notes: the storage of its members, which a move of the
// value leaves in place. Only non-empty objects are noted (a repeat needs a member).
const void* identity(const bj::object& o) { return o.empty() ? nullptr : &*o.begin(); }

class ValueRecordReader {
 public:
  explicit ValueRecordReader(const RepeatedKeys* repeated) : repeated_(repeated) {}

  RecordVisitor::Verdict read(const bj::value& v, RecordVisitor& visitor) {
    if (const bj::object* o = v.if_object()) {
      if (auto stop = visitor.begin_object()) return stop;
      return read_object(*o, visitor);
    }
    if (const bj::array* a = v.if_array()) {
      if (auto stop = visitor.begin_array()) return stop;
      return read_array(*a, visitor);
    }
    return visitor.scalar(v);
  }

 private:
  const RepeatedKeys* repeated_;

  RecordVisitor::Verdict take_value(const bj::value& v, RecordVisitor& visitor, const Take& take) {
    switch (take.kind) {
      case Take::Kind::Record:
        if (auto stop = read(v, *take.nested)) return stop;
        return visitor.nested_end();
      case Take::Kind::Whole: return visitor.value(v);
      case Take::Kind::Skip: break;
    }
    return std::nullopt;
  }

  RecordVisitor::Verdict read_array(const bj::array& a, RecordVisitor& visitor) {
    for (const auto& e : a) {
      auto take = visitor.element();
      if (!take) return std::move(take.error());
      if (auto stop = take_value(e, visitor, *take)) return stop;
    }
    return visitor.end(a.size());
  }

  // Walks the members in the order of the text: the object's members (first positions)
  // with each repeat put back where the text had it. A repeat of a field stops the read
  // as it would have stopped the text reader, after the members before it.
  RecordVisitor::Verdict read_object(const bj::object& o, RecordVisitor& visitor) {
    std::span<const RepeatedKeys::Repeat> repeats;
    if (repeated_) repeats = repeated_->of(o);
    std::vector<std::string_view> fields;
    std::size_t count = 0;
    auto member = [&](std::string_view key, const bj::value* value) -> RecordVisitor::Verdict {
      ++count;
      auto take = visitor.key(key);
      if (!take) return std::move(take.error());
      if (take->kind == Take::Kind::Skip) return std::nullopt;
      if (!value || std::find(fields.begin(), fields.end(), key) != fields.end()) return duplicate_field(key);
      fields.push_back(key);
      return take_value(*value, visitor, *take);
    };
    std::size_t r = 0;
    std::size_t index = 0;
    for (const auto& kv : o) {
      for (; r < repeats.size() && repeats[r].before == index; ++r)
        if (auto stop = member(repeats[r].key, nullptr)) return stop;
      if (auto stop = member(kv.key(), &kv.value())) return stop;
      ++index;
    }
    for (; r < repeats.size(); ++r)
      if (auto stop = member(repeats[r].key, nullptr)) return stop;
    return visitor.end(count);
  }
};

// A list of texts: an array whose elements are all strings.
class StringListVisitor final : public RecordVisitor {
 public:
  std::vector<std::string> list;
  Verdict scalar(const bj::value& v) override { return invalid_type(v, "a sequence"); }
  Verdict begin_object() override { return invalid_type(bj::object(), "a sequence"); }
  std::expected<Take, std::string> key(std::string_view) override { return Take::skip(); }
  Verdict value(const bj::value& v) override {
    if (!v.is_string()) return invalid_type(v, "a string");
    list.emplace_back(v.get_string());
    return std::nullopt;
  }
  Verdict end(std::size_t) override { return std::nullopt; }
};

}  // namespace

Read<std::vector<std::string>> read_string_list_text(std::string_view text) {
  StringListVisitor visitor;
  if (auto r = read_record_text(text, visitor); !r) return std::unexpected(r.error().text());
  return std::move(visitor.list);
}

std::optional<std::string> read_record(const bj::value& v, RecordVisitor& visitor, const RepeatedKeys* repeated) {
  if (repeated && repeated->empty()) repeated = nullptr;
  return ValueRecordReader(repeated).read(v, visitor);
}

std::span<const RepeatedKeys::Repeat> RepeatedKeys::of(const bj::object& object) const {
  const void* id = identity(object);
  if (!id) return {};
  for (const auto& [key, repeats] : notes_)
    if (key == id) return repeats;
  return {};
}

void RepeatedKeys::note(const bj::object& object, std::vector<Repeat> repeats) {
  if (const void* id = identity(object)) notes_.emplace_back(id, std::move(repeats));
}

RecordVisitor::Verdict NumberMapVisitor::scalar(const bj::value& v) { return invalid_type(v, "a map"); }

RecordVisitor::Verdict NumberMapVisitor::begin_array() { return std::string("invalid type: sequence, expected a map"); }

std::expected<Take, std::string> NumberMapVisitor::key(std::string_view k) {
  pending_ = std::string(k);
  return Take::whole();
}

RecordVisitor::Verdict NumberMapVisitor::value(const bj::value& v) {
  auto d = read_f64(v);
  if (!d) return std::move(d.error());
  out_[pending_] = *d;
  return std::nullopt;
}

}  // namespace quillmark::core::json
