#include "platform/libnotify/notifications.hpp"

#include <libnotify/notify.h>

#include <mutex>

namespace mq::platform::libnotify {
namespace {

std::mutex& library_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* cap = caps; cap != nullptr; cap = cap->next) {
    if (std::string_view(static_cast<const char*>(cap->data)) == "body-markup") markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

LibnotifyNotifications::LibnotifyNotifications(std::string app_name) : app_name_(std::move(app_name)) {}

base::Result<void, std::string> LibnotifyNotifications::show(std::string_view title, std::string_view body) {
  std::lock_guard lock(library_mutex());
  if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
    return base::unexpected(std::string("the notification library did not start"));
  }
  const std::string summary(title);
  const std::string text = server_reads_markup() ? escape_markup(body) : std::string(body);
  NotifyNotification* notification = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (!shown) {
    std::string message = error != nullptr ? error->message : "the notification was not shown";
    if (error != nullptr) g_error_free(error);
    return base::unexpected(std::move(message));
  }
  return {};
}

}  // namespace mq::platform::libnotify
