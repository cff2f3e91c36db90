// The application core's window operations over the shell.
//
// Thread-safety: as Shell's: any thread, carried to the main thread;
// set_event_handler on the main thread.
#pragma once

#include "shell/shell.hpp"
#include "window/windows.hpp"

namespace mq::app {

// Lets the application core work on windows through its own interface while the shell does the
// work. It keeps no window state and checks no labels; the shell's results, errors included, come
// back as they are. The shell is held by reference and must outlive this object.
class ShellWindows : public window::Windows {
 public:
  explicit ShellWindows(shell::Shell& shell) : shell_(shell) {}

  bool exists(std::string_view label) override { return shell_.has_window(label); }
  window::Status create(const context::WindowConfig& config) override { return shell_.create_window(config); }
  // Takes the links by value and moves them on, and answers the shell's CreateError where the
  // overload above answers a window::Status.
  base::Result<void, shell::CreateError> create(const context::WindowConfig& config,
                                                shell::WindowLinks links) override {
    return shell_.create_window(config, std::move(links));
  }
  window::Status show(std::string_view label) override { return shell_.show(label); }
  window::Status hide(std::string_view label) override { return shell_.hide(label); }
  window::Status focus(std::string_view label) override { return shell_.focus(label); }
  window::Status center(std::string_view label) override { return shell_.center(label); }
  window::Status close(std::string_view label) override { return shell_.close(label); }
  window::Status set_position(std::string_view label, context::LogicalPosition position) override {
    return shell_.set_position(label, position);
  }
  window::Status set_size(std::string_view label, context::LogicalSize size) override {
    return shell_.set_size(label, size);
  }
  window::Status set_always_on_top(std::string_view label, bool on) override {
    return shell_.set_always_on_top(label, on);
  }
  window::Status set_resizable(std::string_view label, bool on) override { return shell_.set_resizable(label, on); }
  window::Status destroy(std::string_view label) override { return shell_.destroy(label); }
  // The handler is moved on to the shell, so whatever it captures must stay valid for as long as
  // the shell may call it.
  window::Status set_resize_handler(std::string_view label, shell::ResizeHandler handler) override {
    return shell_.set_resize_handler(label, std::move(handler));
  }
  base::Result<bool, std::string> is_visible(std::string_view label) override { return shell_.is_visible(label); }
  // The span is only a view of the caller's pixels: they must stay valid during the call, and
  // their length is not checked here against the width and height.
  window::Status set_underlay(std::string_view label, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgba) override {
    return shell_.set_underlay(label, width, height, rgba);
  }
  window::Status set_icon(std::string_view label, std::span<const unsigned char> image) override {
    return shell_.set_icon(label, image);
  }
  // Has no label, unlike the other calls: the handler is set on the shell as a whole, and no
  // result tells of a failure.
  void set_event_handler(shell::WindowEventHandler handler) override {
    shell_.set_window_event_handler(std::move(handler));
  }

 private:
  shell::Shell& shell_;
};

}  // namespace mq::app
