/*
 * Ties the download, the manifest, the signature check and the installer together. Settings are
 * validated once into an UpdaterSettings; a check then fetches the manifest and compares versions,
 * and a download fetches the package and verifies it in memory. Installing goes through that same
 * download, so the installer is given only bytes that passed the signature check. One process-wide
 * flag, shared by all updaters, admits a single install at a time.
 */
#include "updater/updater.hpp"

#include <atomic>

#include <fmt/format.h>

namespace mq::updater {
namespace {

std::atomic<bool> g_installing{false};

}  // namespace

base::Result<UpdaterSettings, std::string> read_updater_settings(const records::Value& plugin,
                                                                  std::string_view running_version) {
  const auto endpoints = plugin.find("endpoints");
  // The order matters: the entry must be present before it is dereferenced, and be an array of
  // size 1 before its element 0 is read.
  if (!plugin.is_object() || endpoints == plugin.end() || !endpoints->is_array() || endpoints->size() != 1 ||
      !(*endpoints)[0].is_string()) {
    return base::unexpected(std::string("The updater needs exactly one update address"));
  }
  const auto pubkey = plugin.find("pubkey");
  if (pubkey == plugin.end() || !pubkey->is_string()) {
    return base::unexpected(std::string("The updater has no public key"));
  }
  auto key = parse_minisign_key(pubkey->get<std::string>());
  if (!key) return base::unexpected(std::move(key).error());
  const auto running = parse_version(running_version);
  if (!running) return base::unexpected(fmt::format("The running version \"{}\" is invalid", running_version));
  return UpdaterSettings{.endpoint = (*endpoints)[0].get<std::string>(), .key = *key, .running = *running};
}

HttpUpdater::HttpUpdater(UpdaterSettings settings, std::shared_ptr<Installer> installer)
    : settings_(std::move(settings)), installer_(std::move(installer)) {}

base::Result<std::optional<Release>, std::string> HttpUpdater::check() {
  // Works on a copy, so the shared settings stay unchanged when several threads call at once, each
  // with its own size limit.
  FetchOptions options = settings_.fetch;
  options.max_bytes = kMaxManifestBytes;
  auto body = fetch(settings_.endpoint, options);
  if (!body) return base::unexpected(std::move(body).error());
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  return offered_release(text, settings_.running);
}

base::Result<std::vector<unsigned char>, std::string> HttpUpdater::download(const Release& release,
                                                                            const ChunkCallback& on_chunk,
                                                                            const FinishCallback& on_finish) {
  FetchOptions options = settings_.fetch;
  options.max_bytes = kMaxPackageBytes;
  auto package = fetch(release.url, options, on_chunk);
  if (!package) return package;
  // Runs when the bytes are complete but not yet verified, so an error may still follow it.
  if (on_finish) on_finish();
  if (auto verified = verify_minisign(*package, release.signature, settings_.key); !verified) {
    return base::unexpected(std::move(verified).error());
  }
  return package;
}

base::Result<void, std::string> HttpUpdater::download_and_install(const Release& release,
                                                                  const ChunkCallback& on_chunk,
                                                                  const FinishCallback& on_finish) {
  // exchange sets the flag and returns its old value in one step, so of two callers at once just
  // one sees false and goes on.
  if (g_installing.exchange(true)) return base::unexpected(std::string(kInstallBusy));
  // Clears the flag on every return below. It is created after the busy test, so a refused caller
  // does not release the slot of the install that is running.
  struct InstallSlot {
    ~InstallSlot() { g_installing.store(false); }
  } slot;
  auto package = download(release, on_chunk, on_finish);
  if (!package) return base::unexpected(std::move(package).error());
  return installer_->install(*package);
}

}  // namespace mq::updater
