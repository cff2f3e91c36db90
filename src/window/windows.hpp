// The program's windows as the application core uses them, found by label.
//
// The shell implements it (every operation carried to the main thread, see
// shell/shell.hpp); tests use fakes::FakeWindows. An operation on a label
// with no window fails with the shell's text; callers that may meet a
// missing window ask `exists` first or ignore the failure.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "context/window_config.hpp"
#include "shell/shell.hpp"

namespace mq::window {

using Status = base::Result<void, std::string>;

class Windows {
 public:
  virtual ~Windows() = default;

  virtual bool exists(std::string_view label) = 0;
  // Builds a window at run time; fails when the label is taken.
  virtual Status create(const context::WindowConfig& config) = 0;
  // The same, with its parent, its navigation handler and its destroyed
  // notice (shell.hpp); fails, saying at which stage, when the parent is
  // not found or the label is taken.
  virtual base::Result<void, shell::CreateError> create(const context::WindowConfig& config,
                                                        shell::WindowLinks links) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Status center(std::string_view label) = 0;
  // Asks the window to close, as its close button does.
  virtual Status close(std::string_view label) = 0;
  // Moves the window's outer top-left corner.
  virtual Status set_position(std::string_view label, context::LogicalPosition position) = 0;
  // The inner size.
  virtual Status set_size(std::string_view label, context::LogicalSize size) = 0;
  virtual Status set_always_on_top(std::string_view label, bool on) = 0;
  virtual Status set_resizable(std::string_view label, bool on) = 0;
  // Destroys the window at once, asking nobody; its label is free again.
  virtual Status destroy(std::string_view label) = 0;
  // Calls `handler` (on the main thread) with the inner size in physical
  // pixels and the window's scale after each change of the window's size,
  // until the window goes.
  virtual Status set_resize_handler(std::string_view label, shell::ResizeHandler handler) = 0;
  virtual base::Result<bool, std::string> is_visible(std::string_view label) = 0;
  // A picture drawn under the window's page until cleared (empty `rgba`):
  // width x height opaque RGBA pixels stretched over the window.
  virtual Status set_underlay(std::string_view label, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgba) = 0;
  // Sets the window's icon from an encoded image (PNG).
  virtual Status set_icon(std::string_view label, std::span<const unsigned char> image) = 0;
  // The one handler of close requests and focus changes (shell.hpp); main
  // thread only.
  virtual void set_event_handler(shell::WindowEventHandler handler) = 0;
};

}  // namespace mq::window
