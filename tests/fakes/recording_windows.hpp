// The shell's windows and the remembered foreground window, as fakes that
// write each call to a Journal: "window fillin show", "window flush",
// "emit fillin-request {...}", "save last window", "restore focus and wait
// 1000". Windows exist when the test says so; calls can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "fakes/journal.hpp"
#include "window/last_window.hpp"
#include "window/search/search_window.hpp"

namespace mq::fakes {

class RecordingWindows : public window::search::WindowOps {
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
  base::Result<bool, std::string> is_visible(std::string_view label) override {
    MQ_TRY_VOID(call("visible?", label));
    return true;
  }
  Status set_size(std::string_view label, double, double) override { return call("size", label); }
  Status show(std::string_view label) override { return call("show", label); }
  Status hide(std::string_view label) override { return call("hide", label); }
  Status focus(std::string_view label) override { return call("focus", label); }
  Status center(std::string_view label) override { return call("center", label); }
  void flush() override { journal_.add("window flush"); }

  void emit(std::string_view event, std::string payload_json) override {
    journal_.add("emit " + std::string(event) + " " + payload_json);
  }

 private:
  Status call(std::string_view what, std::string_view label) {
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
