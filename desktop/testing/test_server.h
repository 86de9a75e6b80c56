// A loopback HTTP server for the network tests and benches: answers GET and POST by path with canned
// replies, optionally in timed chunks, and records what was posted.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillmark::desktop::testing {

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base_url() const;

  // Answers `path` (GET or POST) with `status` and `body`.
  void reply(const std::string& path, int status, std::string body,
             std::string content_type = "application/json");
  // Answers `path` with the chunks written one at a time, a short pause between them,
  // announcing the total length or (chunked encoding) none. The pause is long enough that
  // the client reads each chunk on its own even on a loaded machine.
  void reply_chunks(const std::string& path, std::vector<std::string> chunks, bool announce_length);

  // Bodies posted to any path, in order.
  std::vector<std::string> posted() const;
  // Paths requested, in order.
  std::vector<std::string> requested() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmark::desktop::testing
