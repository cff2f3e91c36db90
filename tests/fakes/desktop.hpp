// Fakes of the desktop services (platform/desktop.hpp): each answers what it
// is told and records what it was asked.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace mq::fakes {

class FakeTheme : public platform::SystemTheme {
 public:
  base::Result<bool, std::string> answer = true;
  base::Result<bool, std::string> apps_use_light_theme() override { return answer; }
};

class FakeSaveDialog : public platform::SaveDialog {
 public:
  struct Ask {
    std::string suggested_name;
    std::vector<platform::FileFilter> filters;
  };
  std::optional<std::filesystem::path> choice;  // none: the user cancels
  std::vector<Ask> asks;

  using SaveDialog::ask;
  std::optional<std::filesystem::path> ask(std::string_view suggested_name,
                                           std::span<const platform::FileFilter> filters) override {
    asks.push_back({std::string(suggested_name), {filters.begin(), filters.end()}});
    return choice;
  }
};

class FakeOpenDialog : public platform::OpenDialog {
 public:
  std::optional<std::filesystem::path> choice;  // none: the user cancels
  std::vector<std::vector<platform::FileFilter>> asks;  // the filters of each

  std::optional<std::filesystem::path> ask(std::span<const platform::FileFilter> filters) override {
    asks.emplace_back(filters.begin(), filters.end());
    return choice;
  }
};

class FakeFileManager : public platform::FileManager {
 public:
  std::optional<std::string> refusal;
  base::Result<void, std::string> open_folder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(folder);
    if (refusal) return base::unexpected(*refusal);
    return {};
  }
  std::vector<std::filesystem::path> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> opened_;
};

class FakeMonitors : public platform::Monitors {
 public:
  std::optional<platform::Monitor> cursor_monitor;
  base::Result<std::vector<platform::Monitor>, std::string> list = std::vector<platform::Monitor>{};
  std::optional<std::pair<double, double>> cursor_position;

  std::optional<platform::Monitor> under_cursor() override { return cursor_monitor; }
  base::Result<std::vector<platform::Monitor>, std::string> all() override { return list; }
  std::optional<std::pair<double, double>> cursor() override { return cursor_position; }
};

}  // namespace mq::fakes
