// The seam where a check of the run behind a daily time plugs into the score
// post. The service works without one: then no post is checked and no row is
// marked verified. An installed check is asked about every valid score post,
// with the run's record when the post carries one, and the address it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/rules.h"

namespace server {

struct ReplayVerdict {
  // 200: take the time; 422: refused, with the reason; 429 or 503: not checked now, ask
  // again after retry_after seconds.
  int status = 200;
  bool verified = false;  // the run was replayed and gave the posted time
  std::string reason;
  int64_t retry_after = 0;
  std::string run;  // the replayed run's input, hashed (hex); empty when nothing was replayed
  bool accepted() const { return status == 200; }
};

class ReplayVerifier {
 public:
  virtual ~ReplayVerifier() = default;
  // Called from the request threads, possibly several at once.
  virtual ReplayVerdict check(const ScorePost& post, const std::string& address) = 0;
};

}  // namespace server
