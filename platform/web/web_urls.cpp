// Names and addresses for the browser build (see web_urls.h).
#include "platform/web/web_urls.h"

#include <algorithm>

namespace platform {

bool web_file_name_ok(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

std::string same_origin_url(const std::string& url, const std::string& build_origin,
                            const std::string& page_origin) {
  if (build_origin.empty() || page_origin.empty()) return url;
  if (url.compare(0, build_origin.size(), build_origin) != 0) return url;
  // Only a whole origin matches: "https://a.example" is not "https://a.example.evil".
  if (url.size() > build_origin.size()) {
    const char next = url[build_origin.size()];
    if (next != '/' && next != '?' && next != '#') return url;
  }
  return page_origin + url.substr(build_origin.size());
}

bool web_url_allowed(const std::string& url, const std::string& page_origin) {
  auto starts = [&](const std::string& p) { return url.compare(0, p.size(), p) == 0; };
  if (starts("https://")) return true;
  // The page's own origin is what the page itself came over.
  if (!page_origin.empty() && starts(page_origin) &&
      (url.size() == page_origin.size() || url[page_origin.size()] == '/' ||
       url[page_origin.size()] == '?')) {
    return true;
  }
  // Plain HTTP otherwise only to this machine, as on the desktop.
  if (!starts("http://")) return false;
  const std::string rest = url.substr(7);
  std::string host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.rfind("[::1]", 0) == 0) return host.size() == 5 || host[5] == ':';
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  // 127.0.0.0/8 written as four numbers.
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3 && host.rfind("127.", 0) == 0;
}

}  // namespace platform
