// The browser build's rules for names and addresses, kept free of emscripten
// so that the desktop's tests check them too.
#pragma once

#include <string>

namespace platform {

// A plain file name for the data folder: not empty, not "." or "..", no
// separators, no control characters (the desktop's rule).
bool web_file_name_ok(const std::string& name);

// The build's own service origin stands for "the origin of this page": the
// page is served by the score service, so its requests stay same-origin.
// Only the whole origin is replaced; any other address is left as it is.
std::string same_origin_url(const std::string& url, const std::string& build_origin,
                            const std::string& page_origin);

// HTTPS anywhere; plain HTTP only to the page's own origin (what the page
// itself came over) or to this machine (127.0.0.0/8, localhost, [::1]).
bool web_url_allowed(const std::string& url, const std::string& page_origin);

}  // namespace platform
