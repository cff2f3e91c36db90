/*
 * Runs the tray's update flow: look for a release, notify, download and install. Both tasks start
 * with check() and hand what it found to install(), differing in how they treat the pending-update
 * record that the tray menu reads. Errors are logged, but only a failed install is also shown to
 * the user.
 */
#include "tray/update_tasks.hpp"

#include <atomic>
#include <cmath>
#include <memory>

#include "base/log.hpp"
#include "tray/pending_update.hpp"

namespace mq::tray {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::tray::handler";

}  // namespace

UpdateMessages update_messages(std::string_view language) {
  if (language == "zh" || language == "zh_CN") return {"已是最新版本", "正在下载 v{}...", "更新失败: {}"};
  if (language == "zh_TW" || language == "zh_HK") return {"已是最新版本", "正在下載 v{}...", "更新失敗: {}"};
  if (language == "ja") return {"最新バージョンです", "v{} をダウンロード中...", "更新に失敗しました: {}"};
  if (language == "ko") return {"최신 버전입니다", "v{} 다운로드 중...", "업데이트 실패: {}"};
  return {"Already up to date", "Downloading v{}...", "Update failed: {}"};
}

// The view shrinks past each "{}" as it is filled, so the value itself is never searched: an error
// text containing "{}" appears unchanged.
std::string fill_placeholder(std::string_view text, std::string_view value) {
  std::string out;
  for (std::size_t at; (at = text.find("{}")) != std::string_view::npos;) {
    out.append(text.substr(0, at)).append(value);
    text.remove_prefix(at + 2);
  }
  return out.append(text);
}

// The guards come before the cast because converting an out-of-range double to an integer is
// undefined. A total of 0 gives NaN with nothing received, hence 0, and infinity otherwise, hence
// the maximum. Fractions are cut: 999 of 1000 gives 99.
std::uint32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  if (std::isnan(percent) || percent <= 0) return 0;
  if (percent >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(percent);
}

UpdateTasks::UpdateTasks(updater::UpdaterFactory make_updater, std::function<void(std::string_view)> notify)
    : make_updater_(std::move(make_updater)), notify_(std::move(notify)) {}

std::optional<UpdateTasks::Checked> UpdateTasks::check() {
  auto updater = make_updater_();
  if (!updater) {
    MQ_ERROR(kTarget, "[Tray] Updater init failed: {}", updater.error());
    return std::nullopt;
  }
  auto found = (*updater)->check();
  if (!found) {
    MQ_ERROR(kTarget, "[Tray] Update check failed: {}", found.error());
    return std::nullopt;
  }
  // The updater travels with its result so that install() can use the same instance.
  return Checked{std::move(*updater), std::move(*found)};
}

void UpdateTasks::check_update_task(std::string language) {
  const UpdateMessages texts = update_messages(language);
  auto checked = check();
  if (!checked) return;
  if (!checked->release) {
    MQ_INFO(kTarget, "[Tray] Already up to date");
    clear_pending_update();
    notify_(texts.up_to_date);
    return;
  }
  const auto& release = *checked->release;
  MQ_INFO(kTarget, "[Tray] Update available: v{}, starting download...", release.version);
  // Must precede install(): mark_update_downloaded changes nothing without a record.
  set_pending_update(release.version);
  notify_(fill_placeholder(texts.downloading, release.version));
  install(*checked->updater, release, texts, true);
}

// Checks afresh instead of relying on the stored record, so the release installed is the one found
// now. When none is found, the record is cleared without a notification.
void UpdateTasks::install_update_task(std::string language) {
  const UpdateMessages texts = update_messages(language);
  auto checked = check();
  if (!checked) return;
  if (!checked->release) {
    MQ_INFO(kTarget, "[Tray] No update available");
    clear_pending_update();
    return;
  }
  const auto& release = *checked->release;
  MQ_INFO(kTarget, "[Tray] Installing update v{}...", release.version);
  notify_(fill_placeholder(texts.downloading, release.version));
  install(*checked->updater, release, texts, false);
}

void UpdateTasks::install(updater::Updater& updater, const updater::Release& release, const UpdateMessages& texts,
                          bool mark_downloaded) {
  // Shared ownership lets copies of the callback add to one counter.
  auto received = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto on_chunk = [received](std::size_t chunk, std::optional<std::uint64_t> total) {
    // fetch_add returns the old value, so the chunk is added again: 100 stored plus a chunk of 50
    // gives 150.
    const std::uint64_t now = received->fetch_add(chunk) + chunk;
    if (!total) return;
    const std::uint32_t percent = progress_percent(now, *total);
    if (percent % 25 == 0) MQ_INFO(kTarget, "[Tray] Download progress: {}%", percent);
  };
  const auto on_finish = [mark_downloaded] {
    MQ_INFO(kTarget, "[Tray] Download complete, installing...");
    if (mark_downloaded) mark_update_downloaded();
  };
  const auto installed = updater.download_and_install(release, on_chunk, on_finish);
  // Only success clears the record. After a failure it stays, marked downloaded if on_finish ran
  // with mark_downloaded set, so the menu can still offer the install.
  if (installed) {
    MQ_INFO(kTarget, "[Tray] Update installed, restarting...");
    clear_pending_update();
    return;
  }
  MQ_ERROR(kTarget, "[Tray] Update install failed: {}", installed.error());
  notify_(fill_placeholder(texts.failed, installed.error()));
}

}  // namespace mq::tray
