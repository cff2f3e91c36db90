// The WebDAV commands as the front end calls them, against the scriptable
// loopback server: their log lines and replies, conflict resolution's
// argument and order of lines, the merge's warning, a restore of a data
// file that is not valid UTF-8, and the data folder.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "commands/webdav.hpp"
#include "records/kit.hpp"
#include "support/command_args.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "text/unicode.hpp"
#include "sync/webdav_backup.hpp"
#include "sync/webdav_machine.hpp"

namespace mq::commands {
namespace {

using mq::testing::args;
using mq::testing::HttpResponse;
using mq::testing::LoopbackServer;

std::string text(const CommandResult& reply) { return reply ? *reply : "error: " + reply.error(); }

class WebDavCommandsTest : public ::testing::Test {
 protected:
  WebDavCommandsTest() : machine("here", server.url("/dav")) {
    env.set("XDG_DATA_HOME", data.path().string());
  }

  // The messages logged, in order, from the `from`th on.
  std::vector<std::string> messages(std::size_t from = 0) {
    std::vector<std::string> out;
    const auto lines = capture.sink().lines();
    for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].message);
    return out;
  }

  // A remote backup of `document`, its metadata carrying the checksum the
  // download will compute.
  void serve_backup(const std::string& document) {
    records::SyncMetadata metadata{"2.0.0", "there", 1700000000,
                                   sync::checksum_of_document(text::utf8_lossy(document)).value()};
    server.serve("/dav/mirabelquill/mirabelquill.meta", HttpResponse{.body = records::write_pretty_json(metadata)});
    server.serve("/dav/mirabelquill/mirabelquill.json", HttpResponse{.body = document});
  }

  vellum::testing::TempDir data;
  mq::testing::ScopedEnv env;
  LoopbackServer server;
  sync::testing::Machine machine;
  base::log::ScopedCapture capture;
};

TEST_F(WebDavCommandsTest, ConflictResolutionReadsItsArgumentBeforeAnything) {
  const auto refused = resolve_webdav_conflict(machine.db(), args(R"({"resolution":"KeepLocal"})"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `resolution` for command `resolve_webdav_conflict`: "))
      << refused.error();
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(server.requests(), 0);

  records::Config config = machine.config();
  config.webdav_enabled = false;
  machine.save(config);
  EXPECT_EQ(text(resolve_webdav_conflict(machine.db(), args(R"({"resolution":"keepLocal"})"))),
            "error: Sync disabled");
  EXPECT_EQ(messages(), (std::vector<std::string>{"[Command] resolve_webdav_conflict: KeepLocal",
                                                  "[Sync] Resolving conflict with resolution: KeepLocal",
                                                  "[Sync] User chose to keep local, uploading..."}));
}

TEST_F(WebDavCommandsTest, MergeRestoresLikeKeepRemoteAndWarnsOnlyAfterASuccess) {
  machine.put_snippet("mine", "local");
  const auto failed = resolve_webdav_conflict(machine.db(), args(R"({"resolution":"merge"})"));
  EXPECT_EQ(text(failed), "error: Remote file not found");
  for (const auto& m : messages()) EXPECT_EQ(m.find("Merge not fully implemented"), std::string::npos);

  // A data file with bytes that are not UTF-8: restored from its decoded text.
  sync::testing::Machine there("there", "http://127.0.0.1:9");
  there.put_snippet("theirs", "caf\xC3\xA9 PLACEHOLDER");
  std::string document = there.db().export_backup().value();
  document.replace(document.find("PLACEHOLDER"), 11, "bad \xFF\xFE byte");
  serve_backup(document);
  const std::size_t mark = capture.sink().lines().size();

  const auto merged = resolve_webdav_conflict(machine.db(), args(R"({"resolution":"merge"})"));
  ASSERT_TRUE(merged) << merged.error();
  const auto result = records::read_json<records::WebDavSyncResult>(*merged).value();
  EXPECT_EQ(result.action, "download");
  EXPECT_EQ(result.message, "Backup restored successfully");
  EXPECT_EQ(result.local_time, result.timestamp);
  EXPECT_EQ(result.remote_time, 1700000000);
  EXPECT_NE(machine.library().find("bad \xEF\xBF\xBD\xEF\xBF\xBD byte"), std::string::npos);
  const auto lines = messages(mark);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "[Command] resolve_webdav_conflict: Merge");
  EXPECT_EQ(lines.back(), "[Sync] Merge not fully implemented, keeping remote version");
  for (const auto& m : lines) EXPECT_EQ(m.find("Checksum mismatch"), std::string::npos) << m;

  // The library it replaced is in the data folder.
  const auto points = data.path() / "com.mirabelquill" / "backups";
  ASSERT_TRUE(std::filesystem::exists(points));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(points), {}), 1);
}

TEST_F(WebDavCommandsTest, AMismatchWarnsWithBothChecksumsAndStillRestores) {
  sync::testing::Machine there("there", "http://127.0.0.1:9");
  there.put_snippet("theirs", "remote");
  const std::string document = there.db().export_backup().value();
  records::SyncMetadata metadata{"2.0.0", "there", 1700000000, "123abc"};
  server.serve("/dav/mirabelquill/mirabelquill.meta", HttpResponse{.body = records::write_pretty_json(metadata)});
  server.serve("/dav/mirabelquill/mirabelquill.json", HttpResponse{.body = document});
  ASSERT_TRUE(download_backup(machine.db(), args("{}")));
  EXPECT_EQ(machine.library(), there.library());
  const std::string expected =
      "[Sync] Checksum mismatch: expected 123abc, got " + sync::checksum_of_document(document).value();
  const auto lines = messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

TEST_F(WebDavCommandsTest, ARefusedDataFileLeavesTheMetadataAlone) {
  server.handle([](const mq::testing::HttpRequest& r) -> std::optional<HttpResponse> {
    if (r.method == "PUT") return HttpResponse{.status = 507, .body = "Insufficient Storage"};
    return HttpResponse{.status = 201};
  });
  EXPECT_EQ(text(upload_backup(machine.db(), args("{}"))), "error: WebDAV error: 507 - Insufficient Storage");
  std::vector<std::string> requests;
  for (const auto& r : server.log()) requests.push_back(r.method + " " + r.path);
  EXPECT_EQ(requests, (std::vector<std::string>{"MKCOL /dav/mirabelquill", "PUT /dav/mirabelquill/mirabelquill.json"}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"[Command] upload_backup", "[Sync] Starting upload to WebDAV..."}));
}

TEST_F(WebDavCommandsTest, ConnectionMetadataAndDataFolderReplies) {
  server.serve("/dav", HttpResponse{.status = 207, .body = "<multistatus/>"});
  EXPECT_EQ(text(test_webdav_connection(machine.db(), args("{}"))), "true");
  EXPECT_EQ(server.log().back().method, "PROPFIND");
  EXPECT_EQ(server.log().back().header("Depth"), "0");
  server.serve("/dav", HttpResponse{.status = 405, .body = "no"});
  EXPECT_EQ(text(test_webdav_connection(machine.db(), args("{}"))), "error: WebDAV error: 405 - no");

  EXPECT_EQ(text(get_remote_metadata(machine.db(), args("{}"))), "null");
  server.serve("/dav/mirabelquill/mirabelquill.meta",
               HttpResponse{.body = "{\n  \"version\": \"2.0.0\",\n  \"machine_id\": \"m\",\n  \"timestamp\": 5,\n"
                                    "  \"checksum\": \"ab\"\n}"});
  EXPECT_EQ(text(get_remote_metadata(machine.db(), args("{}"))),
            R"({"version":"2.0.0","machine_id":"m","timestamp":5,"checksum":"ab"})");
  server.serve("/dav/mirabelquill/mirabelquill.meta",
               HttpResponse{.body = R"({"version":"2.0.0","machine_id":"m","timestamp":5})"});
  EXPECT_TRUE(text(get_remote_metadata(machine.db(), args("{}"))).starts_with("error: JSON error: "));
  EXPECT_EQ(text(start_sync(machine.db(), args("{}"))).substr(0, 19), "error: JSON error: ");

  EXPECT_EQ(text(get_local_dir(args("{}"))), "\"" + (data.path() / "com.mirabelquill").string() + "\"");
  EXPECT_EQ(messages().front(), "[Command] test_webdav_connection");
}

}  // namespace
}  // namespace mq::commands
