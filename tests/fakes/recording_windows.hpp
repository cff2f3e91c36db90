// The shell's windows and events, and the remembered foreground window, as
// fakes that write each call to a Journal: "window fillin show",
// "emit fillin-request {...}", "save last window", "restore focus and wait
// 1000". Windows exist when the test says so; calls can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "shell/bridge.hpp"
#include "fakes/journal.hpp"
#include "window/last_window.hpp"
#include "window/windows.hpp"

namespace mq::fakes {

class RecordingWindows : public window::Windows, public shell::EventSink {
 public:
  explicit RecordingWindows(Journal& journal) : journal_(journal) {}

  void add_window(std::string label) {
    std::lock_guard lock(mutex_);
    labels_.insert(std::move(label));
  }
  // Every later window call fails with `error`; none: they succeed.
  void fail_windows(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    window_error_ = std::move(error);
  }

  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return labels_.count(std::string(label)) > 0;
  }
  window::WindowResult show(std::string_view label) override { return call("show", label); }
  window::WindowResult hide(std::string_view label) override { return call("hide", label); }
  window::WindowResult focus(std::string_view label) override { return call("focus", label); }
  window::WindowResult center(std::string_view label) override { return call("center", label); }

  void emit(std::string_view event, std::string payload_json) override {
    journal_.add("emit " + std::string(event) + " " + payload_json);
  }
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    journal_.add("emit to " + std::string(label) + " " + std::string(event) + " " + payload_json);
  }

 private:
  window::WindowResult call(std::string_view what, std::string_view label) {
    journal_.add("window " + std::string(label) + " " + std::string(what));
    std::lock_guard lock(mutex_);
    if (window_error_) return base::unexpected(*window_error_);
    if (labels_.count(std::string(label)) == 0) return base::unexpected("window " + std::string(label) + " not found");
    return {};
  }

  Journal& journal_;
  std::mutex mutex_;
  std::set<std::string> labels_;
  std::optional<std::string> window_error_;
};

class RecordingLastWindow : public window::LastWindow {
 public:
  explicit RecordingLastWindow(Journal& journal) : journal_(journal) {}

  void save_last_window_pid() override { journal_.add("save last window"); }
  void restore_focus() override { journal_.add("restore focus"); }
  bool restore_focus_and_wait(std::chrono::milliseconds timeout) override {
    journal_.add("restore focus and wait " + std::to_string(timeout.count()));
    return true;
  }

 private:
  Journal& journal_;
};

}  // namespace mq::fakes
