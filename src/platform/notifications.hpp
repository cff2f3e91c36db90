// Desktop notifications: a title and a body shown by the desktop's
// notification service for its usual time.
//
// Thread-safety: an implementation states its own.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // The body is plain text; line breaks show as line breaks. Fails with the
  // service's error text.
  virtual base::Result<void, std::string> show(std::string_view title, std::string_view body) = 0;
};

}  // namespace mq::platform
