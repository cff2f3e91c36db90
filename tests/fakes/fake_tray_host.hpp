// Fakes of what the tray's actions reach: a host that records each call
// ("quit", "open_folder /x", ...) and queues tasks for the test to run; a
// cloud sync, a capture and an update flow that answer what they are told.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tray/handler.hpp"

namespace mq::fakes {

class FakeTrayHost : public tray::TrayHost {
 public:
  void quit() override { record("quit"); }
  void restart() override { record("restart"); }
  void show_main_window() override { record("show_main_window"); }
  void show_settings_window() override { record("show_settings_window"); }
  void show_clipboard_window() override { record("show_clipboard_window"); }
  void open_folder(const std::filesystem::path& folder) override { record("open_folder " + folder.string()); }
  void open_url(std::string_view url) override { record("open_url " + std::string(url)); }
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back({std::chrono::milliseconds(0), std::move(task)});
  }
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back({delay, std::move(task)});
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // The delay the oldest pending task was spawned with.
  std::chrono::milliseconds next_delay() const {
    std::lock_guard lock(mutex_);
    return tasks_.front().delay;
  }
  // Runs the oldest pending task; false when there is none.
  bool run_next() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front().task);
      tasks_.pop_front();
    }
    task();
    return true;
  }
  void run_all() {
    while (run_next()) {
    }
  }

 private:
  struct Task {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::deque<Task> tasks_;
};

class FakeCloudSync : public tray::CloudSync {
 public:
  using Answer = base::Result<records::CloudSyncReport, records::SyncError>;
  std::optional<Answer> push_answer, pull_answer;
  std::vector<std::string> calls;

  Answer push(db::Database&) override {
    calls.push_back("push");
    return *push_answer;
  }
  Answer pull(db::Database&) override {
    calls.push_back("pull");
    return *pull_answer;
  }
};

class FakeCapture : public tray::Capture {
 public:
  base::Result<void, std::string> start_answer{};
  base::Result<Picture, std::string> fullscreen_answer{Picture{"/captures/capture_1.lz4", 1920, 1080}};
  base::Result<void, std::string> editor_answer{};
  std::vector<std::string> calls;

  base::Result<void, std::string> start_capture() override {
    calls.push_back("start_capture");
    return start_answer;
  }
  base::Result<Picture, std::string> capture_fullscreen() override {
    calls.push_back("capture_fullscreen");
    return fullscreen_answer;
  }
  base::Result<void, std::string> open_editor(const Picture& picture, int x, int y) override {
    calls.push_back("open_editor " + picture.path + " " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + " at " + std::to_string(x) + "," + std::to_string(y));
    return editor_answer;
  }
};

class FakeUpdateFlow : public tray::UpdateFlow {
 public:
  std::vector<std::string> calls;
  void check_update_task(std::string language) override { calls.push_back("check " + language); }
  void install_update_task(std::string language) override { calls.push_back("install " + language); }
};

}  // namespace mq::fakes
