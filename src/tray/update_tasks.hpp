// The tray's update flow: the "check_update" item's task checks, downloads
// and installs; the "install_update" item's task checks again and installs
// whatever release that check gives. Both keep the pending update current
// (pending_update.hpp), tell the user through notifications in the menu's
// language and log every step; progress goes to the log only, at whole
// percentages that are multiples of 25. Neither rebuilds the menu: the
// pending update shows at its next rebuild.
//
// Thread-safety: the tasks may run at once on any threads; each has its own
// check, download and counter. Installing is one at a time in the updater.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tray/handler.hpp"
#include "updater/updater.hpp"

namespace mq::tray {

// The three notification texts of one language; "{}" stands for the
// version in `downloading` and for the error's text in `failed`.
struct UpdateMessages {
  std::string up_to_date;
  std::string downloading;
  std::string failed;
};

// By the language code as stored: "zh" or "zh_CN" simplified Chinese,
// "zh_TW" or "zh_HK" traditional Chinese, "ja", "ko", anything else English.
UpdateMessages update_messages(std::string_view language);

// `text` with each "{}" of its own replaced by `value` (a "{}" inside
// `value` stays as it is).
std::string fill_placeholder(std::string_view text, std::string_view value);

// received / total as a whole percentage: truncated, 0 for a value that is
// not a number, at most 4,294,967,295.
std::uint32_t progress_percent(std::uint64_t received, std::uint64_t total);

// The tray handler starts these on the asynchronous runtime.
class UpdateTasks : public UpdateFlow {
 public:
  // `notify` shows a desktop notification with this body (and drops a
  // failure to show it).
  UpdateTasks(updater::UpdaterFactory make_updater, std::function<void(std::string_view body)> notify);

  void check_update_task(std::string language) override;
  void install_update_task(std::string language) override;

 private:
  struct Checked {
    std::unique_ptr<updater::Updater> updater;
    std::optional<updater::Release> release;
  };
  // The updater and the check's answer; none after logging why not.
  std::optional<Checked> check();
  void install(updater::Updater& updater, const updater::Release& release, const UpdateMessages& texts,
               bool mark_downloaded);

  updater::UpdaterFactory make_updater_;
  std::function<void(std::string_view)> notify_;
};

}  // namespace mq::tray
