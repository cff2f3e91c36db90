#include "foreground_window/foreground_window.hpp"

#include <unistd.h>

#include <string_view>

#include "base/log.hpp"
#include "text/unicode.hpp"

namespace mq::foreground_window {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::foreground_window";
constexpr std::string_view kActiveTarget = "mirabelquill_lib::window::active";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<ActiveWindow> get_active_window(platform::ForegroundWindow& facility) {
  auto window = facility.active_window();
  if (!window) {
    MQ_WARN(kTarget, "[Window] Failed to get active window: {}", window.error());
    return std::nullopt;
  }
  return std::move(window).value();
}

bool is_self_window(const ActiveWindow& window) {
  if (window.process_id == static_cast<std::uint32_t>(::getpid())) return true;
  const std::string name = text::to_lower(window.name);
  if (contains(name, "mirabelquill") || contains(name, "radi dizediru")) return true;
  return contains(text::to_lower(window.exec_name), "mirabelquill") ||
         contains(text::to_lower(window.path), "mirabelquill");
}

std::optional<ActiveWindow> get_active_window_excluding_self(platform::ForegroundWindow& facility) {
  auto window = get_active_window(facility);
  if (window && is_self_window(*window)) {
    MQ_DEBUG(kTarget, "[Window] Skipped self window: pid={}, name='{}'", window->process_id, window->name);
    return std::nullopt;
  }
  return window;
}

bool is_active_window_pid(platform::ForegroundWindow& facility, std::uint32_t process_id) {
  const auto window = get_active_window(facility);
  return window && window->process_id == process_id;
}

bool is_own_app_active(platform::ForegroundWindow& facility) {
  const auto window = get_active_window(facility);
  return window && is_self_window(*window);
}

bool is_active_app_listed(platform::ForegroundWindow& facility, const std::vector<std::string>& apps) {
  const auto window = get_active_window(facility);
  if (!window) return false;
  MQ_DEBUG(kActiveTarget, "[Window] Active: name={}, path={}, exec={}", window->name, window->path,
           window->exec_name);
  const std::string_view path = window->path;
  for (const std::string& entry : apps) {
    if (entry.empty()) continue;
    if (!path.empty() && (contains(path, entry) || contains(entry, path))) {
      MQ_DEBUG(kActiveTarget, "[Window] Matched path: {} contains {}", path, entry);
      return true;
    }
    if (equals_ignoring_ascii_case(entry, window->name)) {
      MQ_DEBUG(kActiveTarget, "[Window] Matched app name: {}", window->name);
      return true;
    }
    if (equals_ignoring_ascii_case(entry, window->exec_name)) {
      MQ_DEBUG(kActiveTarget, "[Window] Matched process name: {}", window->exec_name);
      return true;
    }
  }
  return false;
}

}  // namespace mq::foreground_window
