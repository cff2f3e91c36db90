/*
 * Tests HttpUpdater from manifest to installer: which versions it offers, which manifests and
 * settings it rejects, and that only packages with a valid signature reach the installer. The
 * fixture signs a package, serves it over loopback HTTP and builds a new updater for each call.
 * All those updaters share one RecordingInstaller, so its list shows what was installed across
 * calls. Tests that use check() serve a manifest first, while the others hand a Release straight
 * to the download.
 */
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include <future>

#include "records/kit.hpp"
#include "support/loopback_server.hpp"
#include "updater/signing.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::updater {
namespace {

using testing::HttpResponse;
using testing::LoopbackServer;
using testing::SigningKey;

class RecordingInstaller : public Installer {
 public:
  base::Result<void, std::string> install(std::span<const unsigned char> package) override {
    // Runs before the package is recorded, so a test can stop an install midway and know that
    // nothing is listed yet.
    if (hold) hold();
    installed.emplace_back(package.begin(), package.end());
    return {};
  }
  std::function<void()> hold;
  std::vector<std::string> installed;
};

class HttpUpdaterTest : public ::testing::Test {
 protected:
  HttpUpdaterTest() : key_(dir_.path(), "release") {
    // Members declared after key_ are already initialized when this body runs, so the path and
    // content can be used. The package must be on disk before it is signed.
    testing::write_text(package_, content_);
    signature_ = key_.sign(package_);
    server_.serve("/package", {.body = content_});
  }

  std::unique_ptr<HttpUpdater> updater(const std::string& version = "5.3.2") {
    const records::Value plugin{{"endpoints", records::Value::array({server_.url("/latest.json")})},
                                {"pubkey", key_.public_key()}};
    auto settings = read_updater_settings(plugin, version);
    EXPECT_TRUE(settings) << settings.error();
    // Set after the settings are read, because the test server speaks only plain HTTP.
    settings->fetch.allow_loopback_http = true;
    return std::make_unique<HttpUpdater>(*settings, installer_);
  }

  // Builds a manifest with two platforms. The Windows entry has a different URL, so a wrong
  // platform choice would show up in the checked url.
  std::string manifest(const std::string& version, const std::string& signature) {
    return records::write_json(records::Value{{"version", version},
                          {"notes", "Faster"},
                          {"pub_date", "2026-12-01T00:00:00Z"},
                          {"platforms",
                           {{"windows-x86_64", {{"url", "https://elsewhere/x.exe"}, {"signature", "x"}}},
                            {"linux-x86_64", {{"url", server_.url("/package")}, {"signature", signature}}}}}});
  }

  Release release(const std::string& signature) {
    return {.version = "5.4.0", .url = server_.url("/package"), .signature = signature};
  }

  vellum::testing::TempDir dir_;
  SigningKey key_;
  LoopbackServer server_;
  std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
  std::filesystem::path package_ = dir_.path() / "MirabelQuill.AppImage";
  std::string content_ = std::string(30000, 'p') + "#!/bin/sh\n";
  std::string signature_;
};

TEST_F(HttpUpdaterTest, CheckOffersOnlyAHigherVersion) {
  struct Case {
    std::string offered;
    bool newer;
  } cases[] = {{"5.4.0", true}, {"5.3.10", true}, {"6.0.0", true}, {"5.3.2", false}, {"5.2.99", false}};
  for (const auto& c : cases) {
    // Serving the same path again replaces the earlier manifest.
    server_.serve("/latest.json", {.body = manifest(c.offered, signature_)});
    const auto found = updater()->check();
    // Finding nothing newer is a success with an empty optional, not an error, hence the separate
    // check of has_value() below.
    ASSERT_TRUE(found) << c.offered << ": " << found.error();
    ASSERT_EQ(found->has_value(), c.newer) << c.offered;
    if (c.newer) {
      EXPECT_EQ((*found)->version, c.offered);
      EXPECT_EQ((*found)->notes, "Faster");
      EXPECT_EQ((*found)->url, server_.url("/package"));
    }
  }
}

TEST_F(HttpUpdaterTest, UnreadableManifestsAndSettingsAreErrors) {
  // Not JSON, a version with two parts and no platforms, no entry for this platform, and an entry
  // without a signature.
  for (const std::string& body : {std::string("not json"), std::string(R"({"version":"5.4"})"),
                                 std::string(R"({"version":"5.4.0","platforms":{}})"),
                                 std::string(R"({"version":"5.4.0","platforms":{"linux-x86_64":{"url":"u"}}})")}) {
    server_.serve("/latest.json", {.body = body});
    EXPECT_FALSE(updater()->check()) << body;
  }
  server_.serve("/latest.json", {.status = 500});
  EXPECT_FALSE(updater()->check());

  // Exactly one endpoint is accepted here: two are refused even though the key is good.
  const records::Value two{{"endpoints", records::Value::array({"https://a/x.json", "https://b/x.json"})},
                           {"pubkey", key_.public_key()}};
  const records::Value bad_key{{"endpoints", records::Value::array({"https://a/x.json"})}, {"pubkey", "AAAA"}};
  EXPECT_FALSE(read_updater_settings(two, "5.3.2"));
  EXPECT_FALSE(read_updater_settings(bad_key, "5.3.2"));
}

TEST_F(HttpUpdaterTest, DownloadReturnsOnlyAVerifiedPackage) {
  int finished = 0;
  std::uint64_t received = 0;
  const auto on_chunk = [&](std::size_t n, std::optional<std::uint64_t>) { received += n; };
  const auto on_finish = [&] { ++finished; };

  const auto good = updater()->download(release(signature_), on_chunk, on_finish);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(std::string(good->begin(), good->end()), content_);
  // The chunk sizes must add up to the whole package, 30000 + 10 = 30010 bytes.
  EXPECT_EQ(received, content_.size());

  // Signing again overwrites the .minisig file on disk, while signature_ keeps the earlier text in
  // memory.
  SigningKey other(dir_.path(), "other");
  const auto bad = updater()->download(release(other.sign(package_)), on_chunk, on_finish);
  EXPECT_FALSE(bad);
  EXPECT_EQ(finished, 2);  // the finish comes before the signature check
}

TEST_F(HttpUpdaterTest, InstallsOnlyAVerifiedPackage) {
  ASSERT_TRUE(updater()->download_and_install(release(signature_), {}, {}));
  ASSERT_EQ(installer_->installed.size(), 1u);
  EXPECT_EQ(installer_->installed[0], content_);

  // Replaces the byte at index 1000 and keeps the length at 30010, so only the signature can tell
  // the difference.
  server_.serve("/package", {.body = content_.substr(0, 1000) + "X" + content_.substr(1001)});
  EXPECT_FALSE(updater()->download_and_install(release(signature_), {}, {}));
  EXPECT_EQ(installer_->installed.size(), 1u);
}

TEST_F(HttpUpdaterTest, OneInstallAtATime) {
  // Two signals put the threads in order: `entered` says that the first install is inside the
  // installer, and `release_first` lets it go on.
  std::promise<void> entered, release_first;
  auto released = release_first.get_future().share();
  installer_->hold = [&] {
    entered.set_value();
    released.wait();
    installer_->hold = nullptr;
  };
  auto first = std::async(std::launch::async, [&] { return updater()->download_and_install(release(signature_), {}, {}); });
  // Without this wait the second call could start first and find nothing busy.
  entered.get_future().wait();

  // This is a different HttpUpdater object, so the busy state must reach beyond a single updater.
  const auto second = updater()->download_and_install(release(signature_), {}, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kInstallBusy);

  release_first.set_value();
  // get() waits for the first install to end, so the next call cannot overlap with it.
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(updater()->download_and_install(release(signature_), {}, {}));  // free again
  // The first and the third install are recorded, the refused one is not.
  EXPECT_EQ(installer_->installed.size(), 2u);
}

}  // namespace
}  // namespace mq::updater
