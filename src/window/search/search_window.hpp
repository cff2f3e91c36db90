// The quick-search window ("search"): showing and hiding it, and fitting its
// height to the number of results the page shows.
//
// `toggle` hides a visible window and gives the focus back
// (focus_return.hpp); a hidden one opens at 720 x 152, centred, shown,
// focused, and "search-window-opened" goes to every window with null. When
// its visibility cannot be read it is shown and focused, nothing more.
// `toggle` saves no foreground application itself: the hotkey does that
// first. `set_height` keeps the position: 152 for no results, else
// min(N, 5) x 88 + 128, never above 600. A missing window is logged by
// `toggle` and left alone by both; failures of the window operations and
// of the event are ignored.
//
// Thread-safety: as the WindowOps given; the shell's may be used from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "window/last_window.hpp"

namespace mq::window::search {

inline constexpr std::string_view kSearchLabel = "search";
inline constexpr std::string_view kClipboardLabel = "clipboard";
inline constexpr double kSearchWidth = 720;

// The window operations the search and clipboard windows need, by label, in
// logical pixels. Each fails with the shell's text or for a missing window.
class WindowOps {
 public:
  using Status = base::Result<void, std::string>;
  virtual ~WindowOps() = default;

  virtual bool has_window(std::string_view label) = 0;
  virtual base::Result<bool, std::string> is_visible(std::string_view label) = 0;
  virtual Status set_size(std::string_view label, double width, double height) = 0;
  virtual Status center(std::string_view label) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  // Hands every window request made so far to the display server, for a
  // caller that is about to block the thread that would otherwise send
  // them.
  virtual void flush() = 0;
  // To every window; a failure is the caller's to ignore.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// The search window's height for `result_count` results.
double search_window_height(std::uint64_t result_count);

void toggle(WindowOps& windows, LastWindow& focus);
void set_height(WindowOps& windows, std::uint64_t result_count);

}  // namespace mq::window::search
