// The updater facility: checks the update address for a newer release,
// downloads its package, verifies it and installs it.
//
// `Updater` is what the update commands and the tray's update tasks use;
// `HttpUpdater` is the real one (tests of those callers use fakes). An
// HttpUpdater reads the manifest and the package over HTTPS (fetch.hpp, the
// manifest at most 1 MiB, the package at most 512 MiB), verifies the whole
// package against the build's minisign key before handing out a byte or
// installing anything, and installs through an `Installer`. Every download
// starts from a check of its own; nothing is kept between calls.
//
// Only one download-and-install runs at a time in the process: a second one
// fails at once with kInstallBusy while the first runs.
//
// Thread-safety: an Updater may be used from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "records/value.hpp"
#include "updater/fetch.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace mq::updater {

inline constexpr std::uint64_t kMaxManifestBytes = 1ull << 20;
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
inline constexpr std::string_view kInstallBusy = "Another update is being installed";

using FinishCallback = std::function<void()>;

class Updater {
 public:
  virtual ~Updater() = default;

  // The newer release, none, or the error text.
  virtual base::Result<std::optional<Release>, std::string> check() = 0;

  // The verified package. `on_chunk` runs for every piece received,
  // `on_finish` once after the last one (before the signature check).
  virtual base::Result<std::vector<unsigned char>, std::string> download(const Release& release,
                                                                         const ChunkCallback& on_chunk,
                                                                         const FinishCallback& on_finish) = 0;

  // download, then install. Returns only where installing does not end the
  // process, or with the error text.
  virtual base::Result<void, std::string> download_and_install(const Release& release,
                                                               const ChunkCallback& on_chunk,
                                                               const FinishCallback& on_finish) = 0;
};

// Obtains an updater, or fails with the set-up error's text.
using UpdaterFactory = std::function<base::Result<std::unique_ptr<Updater>, std::string>()>;

struct UpdaterSettings {
  std::string endpoint{};  // the manifest's address
  MinisignKey key{};
  Version running{};
  FetchOptions fetch{};  // max_bytes is set per download
};

// From the description's "updater" plugin settings ({"endpoints": [one
// address], "pubkey": base64 of a minisign public key file}) and the running
// version text.
base::Result<UpdaterSettings, std::string> read_updater_settings(const records::Value& plugin,
                                                                  std::string_view running_version);

class HttpUpdater : public Updater {
 public:
  HttpUpdater(UpdaterSettings settings, std::shared_ptr<Installer> installer);

  base::Result<std::optional<Release>, std::string> check() override;
  base::Result<std::vector<unsigned char>, std::string> download(const Release& release,
                                                                 const ChunkCallback& on_chunk,
                                                                 const FinishCallback& on_finish) override;
  base::Result<void, std::string> download_and_install(const Release& release, const ChunkCallback& on_chunk,
                                                       const FinishCallback& on_finish) override;

 private:
  UpdaterSettings settings_;
  std::shared_ptr<Installer> installer_;
};

}  // namespace mq::updater
