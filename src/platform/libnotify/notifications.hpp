// Notifications over libnotify, that is the org.freedesktop.Notifications
// service of the session bus.
//
// A server that announces "body-markup" reads the body as markup, so "&",
// "<" and ">" are escaped for it; to any other server the body goes as it is.
//
// Thread-safety: `show` may be called from any thread; calls are serialised
// (libnotify itself is not thread-safe).
#pragma once

#include <string>

#include "platform/notifications.hpp"

namespace mq::platform::libnotify {

class LibnotifyNotifications : public Notifications {
 public:
  // `app_name` is what the service is told the notifications come from.
  explicit LibnotifyNotifications(std::string app_name);
  base::Result<void, std::string> show(std::string_view title, std::string_view body) override;

 private:
  std::string app_name_;
};

}  // namespace mq::platform::libnotify
