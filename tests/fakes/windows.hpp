// Windows kept in memory, as the shell keeps them: made, shown, hidden,
// moved and closed by label, with the one event handler consulted on close
// requests. Every operation is recorded ("show main", "create toast", ...).
// A window made with links keeps its parent and handlers: `navigate` asks
// its navigation handler as the shell does (closing the window afterwards
// when told to), and its destroyed notice comes when it is closed or
// destroyed.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/windows.hpp"

namespace mq::fakes {

class FakeWindows : public window::Windows {
 public:
  struct State {
    context::WindowConfig config;
    bool visible = false;
    std::optional<context::LogicalPosition> position;
    bool centered = false;
    bool focused = false;
    std::size_t icon_bytes = 0;
    // The underlay's size; 0 x 0 while there is none.
    std::uint32_t underlay_width = 0;
    std::uint32_t underlay_height = 0;
    std::optional<context::LogicalSize> size;
    bool always_on_top = false;
    bool resizable = true;
    shell::ResizeHandler on_resized;
    std::optional<std::string> parent;
    shell::NavigationHandler on_navigation;
    std::function<void()> on_destroyed;
  };

  // A window as the description makes it.
  void add(std::string label, bool visible = true) {
    std::lock_guard lock(mutex_);
    context::WindowConfig config;
    config.label = label;
    State state;
    state.config = config;
    state.visible = visible;
    windows_[label] = std::move(state);
  }

  std::optional<State> window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? std::nullopt : std::optional<State>(it->second);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // What the shell would ask the handler; true when it keeps the window.
  bool deliver(const shell::WindowEvent& event) {
    shell::WindowEventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    return handler && handler(event);
  }

  bool exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  window::Status create(const context::WindowConfig& config) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("create " + config.label);
    if (refuse_create) return base::unexpected(*refuse_create);
    if (windows_.contains(config.label)) return base::unexpected("a window labelled " + config.label + " already exists");
    State state;
    state.config = config;
    state.visible = config.visible;
    state.position = config.position;
    state.size = config.size;
    state.always_on_top = config.always_on_top;
    state.resizable = config.resizable;
    windows_[config.label] = std::move(state);
    return {};
  }
  base::Result<void, shell::CreateError> create(const context::WindowConfig& config,
                                                shell::WindowLinks links) override {
    using Stage = shell::CreateError::Stage;
    {
      std::lock_guard lock(mutex_);
      if (refuse_parent) {
        calls_.push_back("create " + config.label);
        return base::unexpected(shell::CreateError{Stage::Parent, *refuse_parent});
      }
      if (links.parent && !windows_.contains(*links.parent)) {
        calls_.push_back("create " + config.label);
        return base::unexpected(shell::CreateError{Stage::Parent, "window " + *links.parent + " not found"});
      }
    }
    if (auto made = create(config); !made) return base::unexpected(shell::CreateError{Stage::Window, made.error()});
    std::lock_guard lock(mutex_);
    State& state = windows_.at(config.label);
    state.parent = std::move(links.parent);
    state.on_navigation = std::move(links.on_navigation);
    state.on_destroyed = std::move(links.on_destroyed);
    return {};
  }
  // What the shell does before a navigation of the window to `url`: the
  // handler's decision (none without a window or a handler), and the close
  // it asks for once it has returned.
  std::optional<shell::NavigationDecision> navigate(std::string_view label, const std::string& url) {
    shell::NavigationHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(std::string(label));
      if (it == windows_.end() || !it->second.on_navigation) return std::nullopt;
      handler = it->second.on_navigation;
    }
    const shell::NavigationDecision decision = handler(url);
    if (decision == shell::NavigationDecision::IgnoreAndClose) (void)close(label);
    return decision;
  }
  window::Status show(std::string_view label) override {
    return change("show", label, [](State& s) { s.visible = true; });
  }
  window::Status hide(std::string_view label) override {
    return change("hide", label, [](State& s) { s.visible = false; });
  }
  window::Status focus(std::string_view label) override {
    return change("focus", label, [](State& s) { s.focused = true; });
  }
  window::Status center(std::string_view label) override {
    return change("center", label, [](State& s) { s.centered = true; });
  }
  window::Status close(std::string_view label) override {
    if (!exists(label)) return change("close", label, [](State&) {});
    (void)change("close", label, [](State&) {});
    if (deliver({std::string(label), shell::WindowEventKind::CloseRequested})) return {};
    gone(label);
    return {};
  }
  window::Status set_position(std::string_view label, context::LogicalPosition position) override {
    return change("move", label, [position](State& s) { s.position = position; });
  }
  window::Status set_size(std::string_view label, context::LogicalSize size) override {
    return change("size", label, [size](State& s) { s.size = size; });
  }
  window::Status set_always_on_top(std::string_view label, bool on) override {
    return change(on ? "on-top" : "not-on-top", label, [on](State& s) { s.always_on_top = on; });
  }
  window::Status set_resizable(std::string_view label, bool on) override {
    return change(on ? "resizable" : "fixed", label, [on](State& s) { s.resizable = on; });
  }
  window::Status destroy(std::string_view label) override {
    if (refuse_destroy) {
      std::lock_guard lock(mutex_);
      calls_.push_back("destroy " + std::string(label));
      return base::unexpected(*refuse_destroy);
    }
    MQ_TRY_VOID(change("destroy", label, [](State&) {}));
    gone(label);
    return {};
  }
  window::Status set_resize_handler(std::string_view label, shell::ResizeHandler handler) override {
    return change("on-resize", label, [&handler](State& s) { s.on_resized = std::move(handler); });
  }
  // What the shell reports after a change of the window's size, in physical
  // pixels; false when the window has no handler.
  bool resize(std::string_view label, int width, int height, int scale = 1) {
    shell::ResizeHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(std::string(label));
      if (it == windows_.end() || !it->second.on_resized) return false;
      handler = it->second.on_resized;
    }
    handler(width, height, scale);
    return true;
  }

  base::Result<bool, std::string> is_visible(std::string_view label) override {
    const auto w = window(label);
    if (!w) return base::unexpected("window " + std::string(label) + " not found");
    return w->visible;
  }
  window::Status set_underlay(std::string_view label, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgba) override {
    const bool cleared = rgba.empty();
    return change(cleared ? "clear underlay" : "underlay", label, [&](State& s) {
      s.underlay_width = cleared ? 0 : width;
      s.underlay_height = cleared ? 0 : height;
    });
  }
  window::Status set_icon(std::string_view label, std::span<const unsigned char> image) override {
    return change("icon", label, [&image](State& s) { s.icon_bytes = image.size(); });
  }
  void set_event_handler(shell::WindowEventHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::optional<std::string> refuse_create;
  std::optional<std::string> refuse_destroy;
  // Every create with links fails at its parent, with this text.
  std::optional<std::string> refuse_parent;

 private:
  // Takes the window out; its destroyed notice comes after, unlocked.
  void gone(std::string_view label) {
    std::function<void()> destroyed;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(std::string(label));
      if (it == windows_.end()) return;
      destroyed = std::move(it->second.on_destroyed);
      windows_.erase(it);
    }
    if (destroyed) destroyed();
  }

  template <class F>
  window::Status change(const char* op, std::string_view label, F f) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(op) + " " + std::string(label));
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return base::unexpected("window " + std::string(label) + " not found");
    f(it->second);
    return {};
  }

  mutable std::mutex mutex_;
  std::map<std::string, State> windows_;
  std::vector<std::string> calls_;
  shell::WindowEventHandler handler_;
};

}  // namespace mq::fakes
