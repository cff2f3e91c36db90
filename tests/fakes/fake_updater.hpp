// An updater whose answers the test sets: the set-up error, the check's
// answer, the chunks a download delivers (with the declared length), and
// the download's and the install's outcome. It counts what was asked.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/updater.hpp"

namespace mq::fakes {

struct UpdaterScript {
  std::optional<std::string> setup_error;
  base::Result<std::optional<updater::Release>, std::string> check = std::optional<updater::Release>{};
  std::vector<std::size_t> chunks;
  std::optional<std::uint64_t> declared_length;
  bool finishes = true;                       // false: the transfer breaks before its end
  std::optional<std::string> download_error;  // after the chunks (and the finish)
  std::optional<std::string> install_error;
  std::vector<unsigned char> package = {1, 2, 255};

  std::atomic<int> downloads{0};
  std::atomic<int> installs{0};
  // Runs inside each download before the chunks.
  std::function<void()> during_download;
};

class FakeUpdater : public updater::Updater {
 public:
  explicit FakeUpdater(std::shared_ptr<UpdaterScript> script) : script_(std::move(script)) {}

  base::Result<std::optional<updater::Release>, std::string> check() override { return script_->check; }

  base::Result<std::vector<unsigned char>, std::string> download(const updater::Release&,
                                                                 const updater::ChunkCallback& on_chunk,
                                                                 const updater::FinishCallback& on_finish) override {
    ++script_->downloads;
    if (script_->during_download) script_->during_download();
    for (std::size_t chunk : script_->chunks) {
      if (on_chunk) on_chunk(chunk, script_->declared_length);
    }
    if (on_finish && script_->finishes) on_finish();
    if (script_->download_error) return base::unexpected(*script_->download_error);
    return script_->package;
  }

  base::Result<void, std::string> download_and_install(const updater::Release& release,
                                                       const updater::ChunkCallback& on_chunk,
                                                       const updater::FinishCallback& on_finish) override {
    auto package = download(release, on_chunk, on_finish);
    if (!package) return base::unexpected(package.error());
    if (script_->install_error) return base::unexpected(*script_->install_error);
    ++script_->installs;
    return {};
  }

 private:
  std::shared_ptr<UpdaterScript> script_;
};

inline updater::UpdaterFactory fake_updaters(std::shared_ptr<UpdaterScript> script) {
  return [script]() -> base::Result<std::unique_ptr<updater::Updater>, std::string> {
    if (script->setup_error) return base::unexpected(*script->setup_error);
    return std::unique_ptr<updater::Updater>(std::make_unique<FakeUpdater>(script));
  };
}

inline updater::Release release(const std::string& version, std::optional<std::string> notes = std::nullopt) {
  return {.version = version, .notes = std::move(notes), .url = "https://example.invalid/p", .signature = "s"};
}

}  // namespace mq::fakes
