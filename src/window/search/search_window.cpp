/*
 * Shows, hides and sizes the search window through the window operations it is handed. The toggle
 * keeps no state of its own: it asks for the window's visibility on each call and branches on the
 * answer. Opening resets the window to its empty height, and later result counts resize it through
 * the height calculation.
 */
#include "window/search/search_window.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace mq::window::search {
namespace {
constexpr std::string_view kTarget = "mirabelquill_lib::window::search";
constexpr double kEmptyHeight = 152;
constexpr double kRowHeight = 88;
constexpr double kChromeHeight = 128;
constexpr std::uint64_t kMaxRows = 5;
constexpr double kMaxHeight = 600;
}  // namespace

double search_window_height(std::uint64_t result_count) {
  if (result_count == 0) return kEmptyHeight;
  // Capping the count while it is still an integer keeps huge counts out of the arithmetic.
  const auto rows = static_cast<double>(std::min(result_count, kMaxRows));
  // Three results give 3 x 88 + 128 = 392; five or more give 568, which is under the 600 limit.
  return std::min(rows * kRowHeight + kChromeHeight, kMaxHeight);
}

void toggle(WindowOps& windows, LastWindow& focus) {
  if (!windows.has_window(kSearchLabel)) {
    MQ_WARN(kTarget, "[Window] Search window not found");
    return;
  }
  const auto visible = windows.is_visible(kSearchLabel);
  if (!visible) {
    MQ_ERROR(kTarget, "[Window] Failed to check search window visibility: {}", visible.error());
    (void)windows.show(kSearchLabel);
    (void)windows.focus(kSearchLabel);
    return;
  }
  if (*visible) {
    MQ_DEBUG(kTarget, "[Window] Hiding search window");
    (void)windows.hide(kSearchLabel);
    // Focus goes back only after the hide request, whose failure does not stop it.
    focus.restore_focus();
    return;
  }
  MQ_DEBUG(kTarget, "[Window] Showing search window");
  (void)windows.set_size(kSearchLabel, kSearchWidth, kEmptyHeight);
  (void)windows.center(kSearchLabel);
  (void)windows.show(kSearchLabel);
  (void)windows.focus(kSearchLabel);
  windows.emit("search-window-opened", "null");
}

void set_height(WindowOps& windows, std::uint64_t result_count) {
  if (!windows.has_window(kSearchLabel)) return;
  const double height = search_window_height(result_count);
  MQ_DEBUG(kTarget, "[Window] Setting search window height: {} (result_count={})", height, result_count);
  (void)windows.set_size(kSearchLabel, kSearchWidth, height);
}

}  // namespace mq::window::search
