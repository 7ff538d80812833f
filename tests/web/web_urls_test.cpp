// The browser build's name and address rules, checked on the desktop.
#include "platform/web/web_urls.h"

#include <gtest/gtest.h>

namespace {

using platform::same_origin_url;
using platform::web_file_name_ok;
using platform::web_url_allowed;

// Neither origin ends in a slash, so a case can append a path, a query or more host characters
// directly and probe where the origin stops.
const std::string kBuild = "https://scores.quellmark.example";
const std::string kPage = "http://127.0.0.1:8080";

// Only the origin is swapped; path and query must come through unchanged. In the cases that are
// rewritten, the origin is followed by '/', '?' or the end of the string. A ':' after it, as in
// ":444", names another port and so another origin.
TEST(WebUrls, TheBuildsOriginBecomesThePagesOwn) {
  struct Case {
    std::string url, want;
  } cases[] = {
      {kBuild + "/api/scores?game=quellmark", kPage + "/api/scores?game=quellmark"},
      {kBuild + "/feedback", kPage + "/feedback"},
      {kBuild, kPage},
      {kBuild + "?x=1", kPage + "?x=1"},
      // Another host that merely begins like the origin stays where it points.
      {kBuild + ".evil.example/api/scores", kBuild + ".evil.example/api/scores"},
      {kBuild + ":444/api", kBuild + ":444/api"},
      {"https://elsewhere.example/api", "https://elsewhere.example/api"},
  };
  // EXPECT_EQ does not stop at a failure, so the address is streamed to tell which case broke.
  for (const Case& c : cases) EXPECT_EQ(same_origin_url(c.url, kBuild, kPage), c.want) << c.url;
  // Without a known page origin nothing is rewritten.
  EXPECT_EQ(same_origin_url(kBuild + "/feedback", kBuild, ""), kBuild + "/feedback");
}

TEST(WebUrls, PlainHttpOnlyToThePageOrThisMachine) {
  // Not a loopback address, so the page's cases can pass only by matching the page's origin, port
  // included: 9000 passes and 9001 is refused.
  const std::string page = "http://192.0.2.7:9000";
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://scores.example/api", true},
      {page + "/api/scores", true},
      {page, true},
      {"http://192.0.2.7:9001/api", false},
      {page + ".evil.example/api", false},
      {"http://127.0.0.1:8080/api", true},
      {"http://127.12.0.3/api", true},
      {"http://localhost:5000/", true},
      {"http://[::1]:5000/", true},
      {"http://127.evil.example/api", false},
      {"http://localhost.evil.example/", false},
      {"http://[::1].evil/", false},
      {"http://scores.example/api", false},
      {"ftp://127.0.0.1/x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(web_url_allowed(c.url, page), c.ok) << c.url;
}

// Dots inside a name are fine, but a name made only of one or two dots is a directory reference.
// Separators of both kinds and control characters are refused too.
TEST(WebUrls, DataFileNamesArePlainNames) {
  for (const char* ok : {"save.dat", "daily.dat", "save.dat.tmp", "a"})
    EXPECT_TRUE(web_file_name_ok(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../save.dat", "a/b", "a\\b", "line\nbreak", "tab\there"})
    EXPECT_FALSE(web_file_name_ok(bad)) << bad;
}

}  // namespace
