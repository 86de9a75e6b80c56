// Arguments a broken or hostile page could send to a command, for the tests that drive
// every registered command through the dispatcher, quillmark-cli and the browser host.
#pragma once

#include <string>
#include <vector>

#include "desktop/frame.h"

namespace quillmark::desktop::testing {

struct HostilePayload {
  std::string label;  // what the case is, for failure messages
  std::string json;   // the request's argument text, as the page would send it
};

// A value of the argument's own kind that the frame accepts, so that a hostile value in
// one argument is met after the arguments before it decode.
inline std::string plausible_value(const ArgSpec& spec) {
  switch (spec.kind) {
    case ArgKind::Text: case ArgKind::OptText: return "\"x\"";
    case ArgKind::Flag: case ArgKind::OptFlag: return "true";
    case ArgKind::Integer: case ArgKind::OptInteger: case ArgKind::OptCount: return "1";
    case ArgKind::OptNumber: return "1.5";
    case ArgKind::IntegerList: return "[1]";
    case ArgKind::TextList: case ArgKind::OptTextList: return "[\"x\"]";
    case ArgKind::Json: case ArgKind::OptJson: case ArgKind::Record: case ArgKind::OptRecord: return "{}";
    case ArgKind::Bytes: return "";
  }
  return "null";
}

// Values of every wrong shape: wrong types, numbers beyond what any type holds or too
// small for a double, text with NUL and broken UTF-8, deep nesting.
inline std::vector<std::pair<std::string, std::string>> hostile_values() {
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  return {
      {"null", "null"},
      {"true", "true"},
      {"text", "\"text\""},
      {"empty text", "\"\""},
      {"integer", "7"},
      {"negative", "-1"},
      {"fraction", "1.5"},
      {"array", "[1,\"a\",null]"},
      {"object", "{\"a\":{\"b\":[]}}"},
      {"huge", "1e999"},
      {"huge negative", "-1e999"},
      {"tiny", "1e-400"},
      {"tiny without exponent", "0." + std::string(330, '0') + "1"},
      {"beyond u64", "18446744073709551616"},
      {"below i64", "-9223372036854775809"},
      {"i64 max", "9223372036854775807"},
      {"NUL escape", "\"a\\u0000b\""},
      {"lone surrogate", "\"\\ud800\""},
      {"invalid UTF-8", "\"\xff\xfe\xc3\""},
      {"overlong UTF-8", "\"\xc0\xaf\""},
      {"deep nesting", deep},
      {"long text", "\"" + std::string(100000, 'y') + "\""},
  };
}

// The table of hostile argument texts for `row`: malformed JSON and non-objects, each
// hostile value in each argument (the others plausible), repeated and extra keys.
inline std::vector<HostilePayload> hostile_payloads(const CommandRow& row) {
  std::vector<HostilePayload> out = {
      {"empty", ""},
      {"not JSON", "nope"},
      {"cut short", "{\"a\":"},
      {"trailing text", "{} x"},
      {"raw NUL", std::string("{\"a\":\"x\0y\"}", 12)},
      {"invalid UTF-8 key", "{\"\xff\":1}"},
      {"array", "[]"},
      {"number", "1"},
      {"null", "null"},
      {"deep payload", std::string(100000, '[') + std::string(100000, ']')},
      {"extra keys", "{\"zzz\":1,\"__proto__\":{\"a\":1},\"constructor\":null}"},
  };
  std::vector<const ArgSpec*> keyed;
  for (const auto& spec : row.args)
    if (spec.kind != ArgKind::Bytes) keyed.push_back(&spec);
  auto object_with = [&](const ArgSpec* target, const std::string& value, bool repeat) {
    std::string json = "{";
    for (const ArgSpec* spec : keyed) {
      if (json.size() > 1) json += ",";
      json += "\"" + spec->key + "\":";
      if (spec != target) {
        json += plausible_value(*spec);
      } else if (repeat) {
        json += plausible_value(*spec) + ",\"" + spec->key + "\":" + value;
      } else {
        json += value;
      }
    }
    return json + "}";
  };
  for (const ArgSpec* spec : keyed) {
    for (const auto& [label, value] : hostile_values())
      out.push_back({spec->key + " " + label, object_with(spec, value, false)});
    out.push_back({spec->key + " repeated", object_with(spec, "[\"second\"]", true)});
  }
  return out;
}

}  // namespace quillmark::desktop::testing
