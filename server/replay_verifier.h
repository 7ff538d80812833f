// The seam where a check of the run behind a daily time plugs into the score
// post. The service works without one: then no post is checked and no row is
// marked verified. An installed check is asked about every valid score post,
// with the run's record when the post carries one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/rules.h"

namespace server {

struct ReplayVerdict {
  bool accepted = true;   // false: the post is refused with 422 and the reason
  bool verified = false;  // the run was replayed and gave the posted time
  std::string reason;
};

class ReplayVerifier {
 public:
  virtual ~ReplayVerifier() = default;
  // Called from the request threads, possibly several at once.
  virtual ReplayVerdict check(const ScorePost& post) = 0;
};

}  // namespace server
