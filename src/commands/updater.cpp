/*
 * Checks for, downloads and installs newer releases through an updater made afresh for each call.
 * Both download commands go through newer_release, which runs the check and hands back the updater
 * with the release it found. They then pass that release to the same updater, with a callback that
 * turns chunks into progress events. Errors travel up as text from whichever step fails first.
 */
#include "commands/updater.hpp"

#include <atomic>
#include <cmath>
#include <memory>

#include "base/log.hpp"
#include "records/kit.hpp"

namespace mq::commands {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::commands::updater";

// One event per chunk: the fraction received so far of the declared length.
updater::ChunkCallback progress_events(shell::EventSink& events) {
  // Shared ownership lets copies of the callback add to one count, and keeps the count alive after
  // this function returns.
  auto received = std::make_shared<std::atomic<std::uint64_t>>(0);
  return [received, &events](std::size_t chunk, std::optional<std::uint64_t> total) {
    // fetch_add returns the value before the addition, so the chunk is added again to get the new
    // sum. With 1000 bytes declared, chunks of 300 and 700 report 0.3 and then 1.
    const std::uint64_t now = received->fetch_add(chunk) + chunk;
    if (!total) return;
    const double fraction = static_cast<double>(now) / static_cast<double>(*total);
    // JSON has no infinity or NaN, which a declared length of 0 would produce, so such a fraction
    // is sent as null.
    const records::Value data = std::isfinite(fraction) ? records::Value(fraction) : records::Value(nullptr);
    events.emit("selfupdate-progress", records::write_json(records::Value{{"data", data}}));
  };
}

// The newer release, or the error text (kNoUpdateAvailable when none).
base::Result<std::pair<std::unique_ptr<updater::Updater>, updater::Release>, std::string> newer_release(
    const updater::UpdaterFactory& make_updater) {
  // Three ways to fail: no updater could be made, the check failed, or it found nothing newer. The
  // last is not an error of the updater but becomes one here, since a download cannot go on
  // without a release.
  auto updater = make_updater();
  if (!updater) return base::unexpected(std::move(updater).error());
  auto found = (*updater)->check();
  if (!found) return base::unexpected(std::move(found).error());
  if (!*found) return base::unexpected(std::string(kNoUpdateAvailable));
  // The updater is returned too, because the caller downloads with the one that made the check.
  return std::pair(std::move(*updater), std::move(**found));
}

}  // namespace

CommandResult check_for_update(const updater::UpdaterFactory& make_updater) {
  auto updater = make_updater();
  if (!updater) return base::unexpected(std::move(updater).error());
  const auto found = (*updater)->check();
  if (!found) return base::unexpected(found.error());
  // Finding nothing is a normal answer here, unlike in newer_release.
  if (!*found) return std::string(R"([false,"",""])");
  return records::write_json(records::Value::array({true, (*found)->version, (*found)->notes.value_or("")}));
}

CommandResult download_update(const updater::UpdaterFactory& make_updater, shell::EventSink& events) {
  auto release = newer_release(make_updater);
  if (!release) return base::unexpected(std::move(release).error());
  auto& [updater, found] = *release;
  const auto package = updater->download(found, progress_events(events),
                                         [] { MQ_INFO(kTarget, "Update download complete"); });
  if (!package) return base::unexpected(package.error());
  std::string json = "[";
  // A byte takes at most three digits and a comma, plus two for the brackets, so the text never
  // outgrows this. The bytes 7 and 255 give "[7,255]", 7 characters of the 10 reserved.
  json.reserve(package->size() * 4 + 2);
  for (std::size_t i = 0; i < package->size(); ++i) {
    if (i != 0) json += ',';
    json += std::to_string((*package)[i]);
  }
  return json += ']';
}

CommandResult download_and_install_update(const updater::UpdaterFactory& make_updater, shell::EventSink& events) {
  auto release = newer_release(make_updater);
  if (!release) return base::unexpected(std::move(release).error());
  auto& [updater, found] = *release;
  const auto installed = updater->download_and_install(found, progress_events(events), [] {
    MQ_INFO(kTarget, "Update download complete, preparing to install...");
  });
  if (!installed) return base::unexpected(installed.error());
  return std::string("null");
}

CommandResult get_current_version(std::string_view version) {
  // Goes through the JSON writer so that the text is quoted and escaped.
  return records::write_json(records::Value(std::string(version)));
}

void restart_app(const std::function<void()>& restart) {
  MQ_INFO(kTarget, "Restarting application...");
  restart();
}

}  // namespace mq::commands
