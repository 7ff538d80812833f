// The browser build's folder as the real service serves it on loopback: the
// precompressed copy the client allows, sent as it was written; versions,
// cache lifetimes and 304s; HEAD; and only the folder's own files.
#include "server/static_files.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "server/service.h"
#include "tests/server/loopback_service.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qlstatic.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    root_ = dir;
    web_ = root_ / "web";
    fs::create_directory(web_);
    // The page with both compressed copies, the program under a hashed name
    // with brotli only, a stylesheet with none; the bytes of each copy are
    // told apart so that a reply shows which one went out.
    write_file(web_ / "index.html", "<!doctype html>plain page");
    write_file(web_ / "index.html.br", "BROTLI PAGE");
    write_file(web_ / "index.html.gz", "GZIP PAGE");
    write_file(web_ / "quellmark.0123abcd.wasm", std::string(5000, 'w'));
    write_file(web_ / "quellmark.0123abcd.wasm.br", "BROTLI WASM");
    write_file(web_ / "plain.css", std::string(5000, 'c'));
    write_file(web_ / ".hidden", "secret");
    write_file(root_ / "outside.txt", "outside");
    fs::create_symlink("../outside.txt", web_ / "link.txt");
    fs::create_directory_symlink("/etc", web_ / "etcdir");
  }

  void TearDown() override {
    service_.stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void start() {
    server::ServiceConfig config;
    config.log_requests = false;
    config.address_per_minute = 0;
    config.web_dir = web_.string();
    std::string error;
    ASSERT_TRUE(service_.start((root_ / "scores.sqlite").string(), config, -1, error, 1)) << error;
    port_ = service_.port();
  }

  // The reply as it came over the wire: nothing decompressed on the way.
  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_decompress(false);
    cli.set_read_timeout(10);
    return cli.Get(path, headers);
  }

  fs::path root_, web_;
  int port_ = 0;
  testsvc::LoopbackService service_;
};

TEST_F(StaticFilesTest, SendsThePrecompressedCopyTheClientAllows) {
  start();
  struct Case {
    const char* path;
    const char* accept;
    const char* body;
    const char* encoding;
  };
  const std::string plain_page = "<!doctype html>plain page";
  const std::string plain_css(5000, 'c');
  const std::string plain_wasm(5000, 'w');
  const Case cases[] = {
      {"/", "gzip, deflate, br", "BROTLI PAGE", "br"},
      {"/index.html", "br;q=1.0, gzip;q=0.8", "BROTLI PAGE", "br"},
      {"/index.html", "gzip", "GZIP PAGE", "gzip"},
      {"/index.html", "br;q=0, gzip", "GZIP PAGE", "gzip"},
      {"/index.html", "*", "BROTLI PAGE", "br"},
      {"/index.html", "identity", plain_page.c_str(), ""},
      {"/index.html", "", plain_page.c_str(), ""},
      {"/quellmark.0123abcd.wasm", "gzip, br", "BROTLI WASM", "br"},
      // No gzip copy: the file goes as it is rather than compressed here.
      {"/quellmark.0123abcd.wasm", "gzip", plain_wasm.c_str(), ""},
      {"/plain.css", "gzip, br", plain_css.c_str(), ""},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.path) + " with Accept-Encoding: " + c.accept;
    httplib::Headers h;
    if (*c.accept) h.emplace("Accept-Encoding", c.accept);
    const auto r = get(c.path, h);
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->status, 200) << what;
    EXPECT_EQ(r->body, c.body) << what;
    EXPECT_EQ(r->get_header_value("Content-Encoding"), c.encoding) << what;
  }
  // Caches keep the copies apart by the client's encodings.
  EXPECT_EQ(get("/index.html")->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(get("/index.html")->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get("/quellmark.0123abcd.wasm")->get_header_value("Content-Type"), "application/wasm");
}

TEST_F(StaticFilesTest, HashedNamesAreKeptForEverAndThePageIsAskedForAgain) {
  start();
  const auto wasm = get("/quellmark.0123abcd.wasm", {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(wasm);
  EXPECT_EQ(wasm->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  const auto page = get("/index.html", {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
  const std::string tag = page->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  // Each copy is a version of its own.
  EXPECT_NE(get("/index.html")->get_header_value("ETag"), tag);

  // The version the client holds: 304 and no body, for the copy it holds only.
  for (const std::string& held : {tag, "\"other\", " + tag, "W/" + tag, std::string("*")}) {
    const auto again = get("/index.html", {{"Accept-Encoding", "br"}, {"If-None-Match", held}});
    ASSERT_TRUE(again) << held;
    EXPECT_EQ(again->status, 304) << held;
    EXPECT_TRUE(again->body.empty()) << held;
    EXPECT_EQ(again->get_header_value("ETag"), tag) << held;
  }
  EXPECT_EQ(get("/index.html", {{"If-None-Match", tag}})->status, 200);

  // A new build: the page changes and its compressed copies are written after it.
  write_file(web_ / "index.html", "<!doctype html>the next build");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_file(web_ / "index.html.br", "BROTLI NEXT");
  const auto next = get("/index.html", {{"Accept-Encoding", "br"}, {"If-None-Match", tag}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, "BROTLI NEXT");
  EXPECT_NE(next->get_header_value("ETag"), tag);
  // The gzip copy is older than the page now: it belongs to the last build.
  const auto stale = get("/index.html", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(stale->body, "<!doctype html>the next build");
  EXPECT_EQ(stale->get_header_value("Content-Encoding"), "");
}

TEST_F(StaticFilesTest, HeadTellsTheLengthWithoutTheBody) {
  start();
  httplib::Client cli("127.0.0.1", port_);
  cli.set_decompress(false);
  const auto r = cli.Head("/plain.css");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Length"), "5000");
  EXPECT_TRUE(r->body.empty());
  EXPECT_FALSE(r->get_header_value("ETag").empty());
  EXPECT_EQ(cli.Head("/missing.css")->status, 404);
}

TEST_F(StaticFilesTest, ServesOnlyTheFoldersOwnFiles) {
  start();
  for (const auto& [path, status] : std::vector<std::pair<std::string, int>>{
           {"/index.html", 200},
           {"/.hidden", 404},
           {"/.hidden.br", 404},
           {"/link.txt", 404},
           {"/etcdir/passwd", 404},
           {"/%2e%2e/outside.txt", 404},
           {"/sub/../index.html", 404},
           {"/index.html%00.css", 400},
           {"/index%01.html", 400},
           {"/missing.js", 404},
           {"/api/missing", 404},
       }) {
    const auto r = get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, status) << path;
    EXPECT_EQ(r->body.find("secret"), std::string::npos) << path;
    EXPECT_EQ(r->body.find("outside"), std::string::npos) << path;
  }
}

TEST(StaticFilesNames, TellsHashedNamesAndAllowedEncodings) {
  using server::StaticFiles;
  EXPECT_TRUE(StaticFiles::hashed_name("quellmark.0123abcd.wasm"));
  EXPECT_TRUE(StaticFiles::hashed_name("icon-192.9f8e7d6c5b4a.png"));
  EXPECT_FALSE(StaticFiles::hashed_name("index.html"));
  EXPECT_FALSE(StaticFiles::hashed_name("sw.js"));
  EXPECT_FALSE(StaticFiles::hashed_name("quellmark.0123ABCD.wasm"));
  EXPECT_FALSE(StaticFiles::hashed_name("quellmark.0123abc.wasm"));
  EXPECT_FALSE(StaticFiles::hashed_name(".0123abcd.wasm"));
  using V = std::vector<std::string>;
  EXPECT_EQ(StaticFiles::accepted_encodings("gzip, deflate, br, zstd"), (V{"br", "gzip"}));
  EXPECT_EQ(StaticFiles::accepted_encodings("GZIP;q=0.5"), (V{"gzip"}));
  EXPECT_EQ(StaticFiles::accepted_encodings("br;q=0.000, gzip;q=0"), V{});
  EXPECT_EQ(StaticFiles::accepted_encodings("*;q=0.1, gzip;q=0"), (V{"br"}));
  EXPECT_EQ(StaticFiles::accepted_encodings(""), V{});
}

}  // namespace
