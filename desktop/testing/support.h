// Helpers shared by the desktop tests: a temporary folder and synchronous calls through
// a dispatcher.
#pragma once

#include <boost/json.hpp>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include "desktop/dispatcher.h"
#include "testing/temp_dir.h"
#include "desktop/request.h"

namespace quillmark::desktop::testing {

using fixtures::TempDir;

// A request read from JSON text as the shells read it (repeated keys noted for records).
inline std::pair<Request, std::future<ReplyMessage>> make_request(const std::string& name, const std::string& json) {
  auto promise = std::make_shared<std::promise<ReplyMessage>>();
  auto future = promise->get_future();
  auto request = Request::from_json_text(name, json, [promise](ReplyMessage m) { promise->set_value(std::move(m)); });
  if (!request) throw std::invalid_argument("not JSON: " + json);
  return {std::move(*request), std::move(future)};
}

// Calls `name` with the JSON text `args` and waits for the answer.
inline ReplyMessage call(Dispatcher& d, const std::string& name, const std::string& args = "{}") {
  auto [request, future] = make_request(name, args);
  d.handle(std::move(request));
  return future.get();
}

// Calls `name` with a raw-bytes payload and waits for the answer.
inline ReplyMessage call_bytes(Dispatcher& d, const std::string& name, Bytes body) {
  auto promise = std::make_shared<std::promise<ReplyMessage>>();
  auto future = promise->get_future();
  d.handle(Request(name, std::move(body), [promise](ReplyMessage m) { promise->set_value(std::move(m)); }));
  return future.get();
}

// "ok:{json}" or "error:{text}" or "bytes:{n}" or "part:{json}", for compact expectations.
inline std::string show(const ReplyMessage& m) {
  switch (m.kind) {
    case ReplyMessage::Kind::Json: return "ok:" + m.text;
    case ReplyMessage::Kind::Error: return "error:" + m.text;
    case ReplyMessage::Kind::Bytes: return "bytes:" + std::to_string(m.bytes.size());
    case ReplyMessage::Kind::JsonPart: return "part:" + m.text;
  }
  return "?";
}

}  // namespace quillmark::desktop::testing
