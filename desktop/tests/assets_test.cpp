// The packed page: lookup by exact path, decompression byte for byte against the source
// files, content types, and the policy header on HTML answers only.
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "desktop/assets.h"
#include "desktop/config.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
const fs::path kRoot = fs::path(QUILLMARK_TEST_FIXTURES).parent_path();

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asset path -> source file, as the packer chose them.
std::map<std::string, fs::path> sources() {
  std::map<std::string, fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(kRoot / "frontend"))
    if (e.is_regular_file()) out["/" + fs::relative(e.path(), kRoot / "frontend").generic_string()] = e.path();
  fs::path list = kRoot / "frontend" / "vendor-files.json";
  if (fs::exists(list)) {
    // Keep the parsed document alive for the whole loop (a range-for over as_object() of a
    // temporary would walk a destroyed object).
    const boost::json::value vendor = boost::json::parse(read_file(list));
    for (const auto& kv : vendor.as_object())
      out["/" + std::string(kv.key())] = kRoot / std::string(kv.value().as_string());
  }
  return out;
}

const config::PolicyOrigins kOrigins{"http://127.0.0.1:4000", "http://127.0.0.1:4000"};

// A page's source as packed: the build's support address filled in.
std::string with_support_email(std::string source) {
  for (std::size_t at; (at = source.find("{{SUPPORT_EMAIL}}")) != std::string::npos;)
    source.replace(at, 17, config::support_email());
  return source;
}

TEST(Assets, TheStartPagesCarryTheNineDirectivePolicy) {
  const std::string policy =
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: asset: http://127.0.0.1:4000; font-src 'self'; connect-src ipc: "
      "http://127.0.0.1:4000; object-src 'none'; base-uri 'self'; frame-src 'none'";
  EXPECT_EQ(config::content_security_policy(kOrigins), policy);
  for (const char* path : {"", "/", "/index.html", "index.html", "/migration-error.html?reason=x"}) {
    auto served = serve_asset(path, kOrigins);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
    EXPECT_EQ(served->content_security_policy, policy) << path;
  }
  EXPECT_EQ(serve_asset("/index.html", kOrigins)->body, with_support_email(read_file(kRoot / "frontend" / "index.html")));
}

TEST(Assets, EveryPackedFileIsItsSourceByteForByteAndOnlyHtmlGetsThePolicy) {
  auto expected = sources();
  for (const PackedAsset& a : packed_assets()) {
    std::string path(a.path);
    auto it = expected.find(path);
    ASSERT_NE(it, expected.end()) << "packed but not a source: " << path;
    auto served = serve_asset(path, kOrigins);
    ASSERT_TRUE(served) << path;
    std::string source = read_file(it->second);
    // The pages show the build's support address, filled in when packed.
    if (path.ends_with(".html")) source = with_support_email(source);
    EXPECT_EQ(served->body, source) << path;
    EXPECT_EQ(served->content_security_policy.has_value(), path.ends_with(".html")) << path;
  }
  // Development files stay out of the executable.
  for (const auto& [path, src] : expected) {
    bool dev = path.starts_with("/tests/") || path == "/vendor-files.json";
    EXPECT_EQ(find_asset(path) == nullptr, dev) << path;
  }
}

TEST(Assets, LookupIsExact) {
  EXPECT_NE(find_asset("/index.html"), nullptr);
  for (const char* path : {"/Index.html", "/index.html/", "/index", "//index.html", "/../index.html", "/nope.js"})
    EXPECT_EQ(find_asset(path), nullptr) << path;
  EXPECT_FALSE(serve_asset("/nope.js", kOrigins).has_value());
}

TEST(Assets, ContentTypesAndDamagedStreams) {
  EXPECT_EQ(content_type_for("/vendor/chart.umd.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/vendor/inter/files/inter-latin-400-normal.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/backdrops/aurora.JPG"), "image/jpeg");
  EXPECT_EQ(content_type_for("/vendor/inter/LICENSE"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_for("/x.unknown"), "application/octet-stream");
  EXPECT_FALSE(brotli_decompress("not brotli at all").has_value());
  auto index = find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_FALSE(brotli_decompress(index->compressed.substr(0, index->compressed.size() / 2)).has_value());
}

}  // namespace
}  // namespace quillmark::desktop
