#include "desktop/request.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cstring>
#include <expected>
#include <optional>

#include "core/json.h"
#include "core/json/read_text.h"
#include "core/json/text_cursor.h"

namespace quillmark::desktop {

namespace {

// A string member at least this long is read apart from the rest of the payload.
constexpr std::size_t kLongText = std::size_t{64} << 10;
constexpr std::size_t kNone = std::string_view::npos;

bool json_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// One string of the text, as the quick reading sees it.
struct StringSpan {
  std::size_t end = kNone;   // just past its closing quote; kNone when it never closes
  std::size_t length = 0;    // of the text it stands for
  bool plain = true;         // only what the quick reading decodes: no \u escape, no
                             // control character, no broken UTF-8
};

// Reads over the string whose opening quote is at `open`.
StringSpan scan_string(std::string_view s, std::size_t open) {
  StringSpan out;
  std::size_t i = open + 1;
  const std::size_t n = s.size();
  for (;;) {
    // Eight plain ASCII bytes at a time: none a quote, a backslash, a control character or
    // above 0x7F.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ULL) || core::json::word_needs_escape(w)) break;
      i += 8;
      out.length += 8;
    }
    if (i >= n) return out;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      out.end = i + 1;
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= n) return out;
      char e = s[i + 1];
      if (e == 'u' || std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') out.plain = false;
      i += 2;
      ++out.length;
      continue;
    }
    if (c < 0x20) {
      out.plain = false;
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = core::json::utf8_sequence_length(s, i);
      if (len == 0) {
        out.plain = false;
        ++i;
        continue;
      }
      i += len;
      out.length += len;
      continue;
    }
    ++i;
    ++out.length;
  }
}

// Past a member value that is no string (a number, a literal, an array or an object): the
// comma or closing brace after it; kNone when the text ends first.
std::size_t past_value(std::string_view s, std::size_t i) {
  int depth = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      i = scan_string(s, i).end;
      if (i == kNone) return kNone;
      --i;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return kNone;
}

struct LongMember {
  std::string_view key;
  std::size_t open = 0;   // the value's opening quote
  std::size_t close = 0;  // its closing quote
  std::size_t length = 0;
};

// The long string members of a text that is one object, each plain and its key given once
// without escapes; nothing when the text is not of that shape (it is then parsed whole).
std::optional<std::vector<LongMember>> find_long_members(std::string_view s) {
  std::vector<LongMember> out;
  std::vector<std::string_view> keys;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < s.size() && json_space(s[i])) ++i;
    return i < s.size();
  };
  if (!skip_space() || s[i] != '{') return std::nullopt;
  ++i;
  if (!skip_space()) return std::nullopt;
  if (s[i] == '}') return out;
  for (;;) {
    if (s[i] != '"') return std::nullopt;
    StringSpan key = scan_string(s, i);
    if (key.end == kNone) return std::nullopt;
    std::string_view name = s.substr(i + 1, key.end - i - 2);
    if (name.find('\\') != std::string_view::npos) return std::nullopt;
    keys.push_back(name);
    i = key.end;
    if (!skip_space() || s[i] != ':') return std::nullopt;
    ++i;
    if (!skip_space()) return std::nullopt;
    if (s[i] == '"') {
      StringSpan value = scan_string(s, i);
      if (value.end == kNone) return std::nullopt;
      if (value.end - i - 2 >= kLongText) {
        if (!value.plain) return std::nullopt;
        out.push_back({name, i, value.end - 1, value.length});
      }
      i = value.end;
    } else {
      i = past_value(s, i);
      if (i == kNone) return std::nullopt;
    }
    if (!skip_space()) return std::nullopt;
    if (s[i] == '}') break;
    if (s[i] != ',') return std::nullopt;
    ++i;
    if (!skip_space()) return std::nullopt;
  }
  for (const auto& m : out)
    if (std::count(keys.begin(), keys.end(), m.key) != 1) return std::nullopt;
  return out;
}

// The text a plain string stands for: its runs copied and its escapes resolved.
std::string decode_plain(std::string_view s, const LongMember& m) {
  std::string out;
  out.resize_and_overwrite(m.length, [&](char* p, std::size_t) {
    std::size_t at = 0;
    std::size_t i = m.open + 1;
    while (i < m.close) {
      const void* found = std::memchr(s.data() + i, '\\', m.close - i);
      std::size_t stop = found ? static_cast<std::size_t>(static_cast<const char*>(found) - s.data()) : m.close;
      std::memcpy(p + at, s.data() + i, stop - i);
      at += stop - i;
      if (stop == m.close) break;
      char e = s[stop + 1];
      p[at++] = e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      i = stop + 2;
    }
    return at;
  });
  return out;
}

}  // namespace

ReplyChannel::ReplyChannel(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

ReplyChannel::~ReplyChannel() {
  if (!answered()) error("Command " + command_ + " ended without an answer");
}

bool ReplyChannel::send(ReplyMessage message) {
  bool expected = false;
  if (!answered_.compare_exchange_strong(expected, true)) return false;
  if (sink_) sink_(std::move(message));
  return true;
}

bool ReplyChannel::part(std::string piece) {
  if (!takes_parts_ || answered()) return false;
  if (sink_) sink_({ReplyMessage::Kind::JsonPart, std::move(piece), {}});
  return true;
}

bool ReplyChannel::json(std::string compact_json) {
  return send({ReplyMessage::Kind::Json, std::move(compact_json), {}});
}

bool ReplyChannel::bytes(Bytes raw) { return send({ReplyMessage::Kind::Bytes, {}, std::move(raw)}); }

bool ReplyChannel::error(std::string text) { return send({ReplyMessage::Kind::Error, std::move(text), {}}); }

Request::Request(std::string command, boost::json::value payload, ReplyChannel::Sink sink)
    : command_(std::move(command)),
      json_(std::make_unique<boost::json::value>(std::move(payload))),
      reply_(std::make_unique<ReplyChannel>(command_, std::move(sink))) {}

Request::Request(std::string command, Bytes payload, ReplyChannel::Sink sink)
    : command_(std::move(command)),
      bytes_(std::move(payload)),
      reply_(std::make_unique<ReplyChannel>(command_, std::move(sink))) {}

std::unique_ptr<Request> Request::from_json_text(std::string command, std::string_view json_text,
                                                 ReplyChannel::Sink sink) {
  auto repeated = std::make_unique<core::json::RepeatedKeys>();
  std::vector<LongText> long_texts;
  std::optional<std::expected<boost::json::value, core::json::ParseFailure>> parsed;
  if (json_text.size() >= kLongText) {
    if (auto members = find_long_members(json_text); members && !members->empty()) {
      // The payload without the long texts' characters: read by the reader as usual; only a
      // text it takes whole is taken, so a fault anywhere is reported as the reader says it.
      std::string rest;
      std::size_t from = 0;
      for (const auto& m : *members) {
        rest.append(json_text, from, m.open + 1 - from);
        from = m.close;
      }
      rest.append(json_text, from);
      auto without = core::json::parse_text(rest, *repeated);
      if (without) {
        for (const auto& m : *members) long_texts.push_back({std::string(m.key), decode_plain(json_text, m)});
        parsed = std::move(without);
      } else {
        repeated = std::make_unique<core::json::RepeatedKeys>();
      }
    }
  }
  if (!parsed) parsed = core::json::parse_text(json_text, *repeated);
  if (!*parsed) {
    ReplyChannel channel(command, std::move(sink));
    channel.error(core::describe_error(core::CoreError::json(parsed->error().text())));
    return nullptr;
  }
  auto request = std::make_unique<Request>(std::move(command), std::move(**parsed), std::move(sink));
  if (!repeated->empty()) request->repeated_ = std::move(repeated);
  request->long_texts_ = std::move(long_texts);
  return request;
}

bool Request::has_long_text(std::string_view key) const noexcept {
  return std::any_of(long_texts_.begin(), long_texts_.end(), [&](const LongText& t) { return t.key == key; });
}

std::string Request::take_long_text(std::string_view key) {
  auto it = std::find_if(long_texts_.begin(), long_texts_.end(), [&](const LongText& t) { return t.key == key; });
  if (it == long_texts_.end()) return {};
  std::string text = std::move(it->text);
  long_texts_.erase(it);
  return text;
}

void Request::restore_long_texts() {
  for (auto& t : long_texts_) json_->as_object()[t.key] = boost::json::string(t.text);
  long_texts_.clear();
}

Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;
Request::~Request() = default;

}  // namespace quillmark::desktop
