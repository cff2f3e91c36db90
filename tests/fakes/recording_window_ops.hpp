// The search and clipboard windows' operations and the focus return, as
// fakes that append each call to one shared list of steps:
// "size search 720x152", "center search", "show search", "focus search",
// "hide search", "flush", "emit search-window-opened null",
// "restore focus", "restore focus and wait 1000". Windows exist when the
// test adds them; a hidden window turns visible on show.
#pragma once

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::fakes {

class Steps {
 public:
  void add(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(steps_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

class RecordingWindowOps : public window::search::WindowOps {
 public:
  explicit RecordingWindowOps(Steps& steps) : steps_(steps) {}

  void add_window(std::string label, bool visible = false) { visible_[std::move(label)] = visible; }
  // is_visible fails with `error` from now on.
  void fail_visibility(std::string error) { visibility_error_ = std::move(error); }
  bool visible(const std::string& label) const { return visible_.at(label); }

  bool has_window(std::string_view label) override { return visible_.contains(std::string(label)); }
  base::Result<bool, std::string> is_visible(std::string_view label) override {
    if (visibility_error_) return base::unexpected(*visibility_error_);
    return found(label) ? base::Result<bool, std::string>(visible_.at(std::string(label)))
                        : base::unexpected(std::string("no window"));
  }
  Status set_size(std::string_view label, double width, double height) override {
    return step(fmt::format("size {} {}x{}", label, width, height), label);
  }
  Status center(std::string_view label) override { return step(fmt::format("center {}", label), label); }
  Status show(std::string_view label) override {
    if (found(label)) visible_[std::string(label)] = true;
    return step(fmt::format("show {}", label), label);
  }
  Status hide(std::string_view label) override {
    if (found(label)) visible_[std::string(label)] = false;
    return step(fmt::format("hide {}", label), label);
  }
  Status focus(std::string_view label) override { return step(fmt::format("focus {}", label), label); }
  void flush() override { steps_.add("flush"); }
  void emit(std::string_view event, std::string payload_json) override {
    steps_.add(fmt::format("emit {} {}", event, payload_json));
  }

 private:
  bool found(std::string_view label) const { return visible_.contains(std::string(label)); }
  Status step(std::string text, std::string_view label) {
    steps_.add(std::move(text));
    if (!found(label)) return base::unexpected(std::string("no window"));
    return {};
  }

  Steps& steps_;
  std::map<std::string, bool> visible_;
  std::optional<std::string> visibility_error_;
};

class RecordingFocus : public window::LastWindow {
 public:
  explicit RecordingFocus(Steps& steps) : steps_(steps) {}
  void save_last_window_pid() override { steps_.add("save last window"); }
  void restore_focus() override { steps_.add("restore focus"); }
  bool restore_focus_and_wait(std::chrono::milliseconds timeout) override {
    steps_.add(fmt::format("restore focus and wait {}", timeout.count()));
    return true;
  }

 private:
  Steps& steps_;
};

}  // namespace mq::fakes
