// The WebDAV backup against a real Apache WebDAV server: the upload's exact
// requests, folders, credentials and redirects, the empty server, two
// machines syncing through one server, and restores that keep the way back
// or change nothing.
#include "sync/webdav_backup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "db/backup.hpp"
#include "records/kit.hpp"
#include "support/webdav_server.hpp"
#include "sync/restore_points.hpp"
#include "sync/webdav_machine.hpp"

namespace mq::sync {
namespace {

using testing::Machine;
using mq::testing::WebDavServer;

// Reads in binary mode so that comparisons see the exact bytes. A file that cannot be opened reads
// as an empty string, which then fails the caller's check.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns each request into one text such as "PUT /x/y/f.json 201", so a whole exchange can be
// compared in order with a single assertion.
std::vector<std::string> lines_of(const std::vector<WebDavServer::Request>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + r.path + " " + std::to_string(r.status));
  return out;
}

// A missing folder counts as no restore points. The check comes first because iterating over a
// folder that does not exist throws.
std::size_t points_in(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// One server serves the whole suite. Each test starts with an empty document folder and an empty
// request log, so the statuses and request counts below don't depend on the order of the tests.
class WebDavBackupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The second password holds a space and UTF-8 bytes. It has to match the one used by the
    // credentials test byte for byte.
    server_ = new WebDavServer({{"alice", "secret"}, {"bob", "p a\xC3\xA4\xC3\x9F\xE6\x97\xA5"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Removes what is in the document folder but not the folder itself, which the running server
    // still serves.
    for (const auto& entry : std::filesystem::directory_iterator(server_->documents())) {
      std::filesystem::remove_all(entry.path());
    }
    server_->clear_requests();
  }

  static WebDavServer& server() { return *server_; }
  static inline WebDavServer* server_ = nullptr;
};

// The server answers as the client's status tables expect of a real one.
TEST_F(WebDavBackupTest, TheServerAnswersAsTheClientExpects) {
  auto client = WebDavClient::create(server().url(), "alice", "secret").value();
  EXPECT_TRUE(client.propfind_base());
  ASSERT_TRUE(client.put("/x/y/f.json", "1"));  // 409, the folders, then the PUT again
  // Writing over an existing file answers 204 where a new one answers 201; the client takes both
  // as success.
  ASSERT_TRUE(client.put("/x/y/f.json", "2"));
  EXPECT_EQ(client.get("/x/y/f.json").value(), "2");
  EXPECT_EQ(client.get("/x/y/none").error().to_string(), "Remote file not found");
  // The folder exists already. Apache redirects /x to /x/ and answers 405 there, and the client
  // accepts that as a folder being in place.
  client.ensure_directory("/x");
  EXPECT_TRUE(client.remove("/x/y/f.json"));
  // Removing a file that is no longer there succeeds too, although the server answers 404. The
  // same status on a GET is an error.
  EXPECT_TRUE(client.remove("/x/y/f.json"));
  // Twelve requests come from eight calls: one for the base, four for the first PUT with its two
  // folders, one for the second PUT, two GETs, two MKCOLs for the existing folder and two DELETEs.
  EXPECT_EQ(lines_of(server().requests(12)),
            (std::vector<std::string>{"PROPFIND / 207", "PUT /x/y/f.json 409", "MKCOL /x 201", "MKCOL /x/y 201",
                                      "PUT /x/y/f.json 201", "PUT /x/y/f.json 204", "GET /x/y/f.json 200",
                                      "GET /x/y/none 404", "MKCOL /x 301", "MKCOL /x/ 405", "DELETE /x/y/f.json 204",
                                      "DELETE /x/y/f.json 404"}));
  // Another connection: asked only once the lines above are in the log.
  auto stranger = WebDavClient::create(server().url(), "alice", "wrong").value();
  EXPECT_EQ(stranger.propfind_base().error().to_string(), "Authentication failed");
  EXPECT_EQ(lines_of(server().requests(13)).back(), "PROPFIND / 401");
}

// Checks the upload from three sides: the requests and their order, the stored files, and the
// returned report.
TEST_F(WebDavBackupTest, UploadMakesTheFolderThenWritesTheDocumentThenTheMetadata) {
  Machine a("machine-a", server().url());
  a.put_snippet("hello", "Hello, world");
  base::log::ScopedCapture capture;
  auto uploaded = upload_to_webdav(a.db());
  ASSERT_TRUE(uploaded) << uploaded.error().to_string();

  // The metadata goes last, so a new metadata file does not appear before the document whose
  // checksum it carries.
  EXPECT_EQ(lines_of(server().requests(3)),
            (std::vector<std::string>{"MKCOL /mirabelquill 201", "PUT /mirabelquill/mirabelquill.json 201",
                                      "PUT /mirabelquill/mirabelquill.meta 201"}));
  const std::string meta = read_file(server().documents() / "mirabelquill" / "mirabelquill.meta");
  const auto metadata = records::read_json<records::SyncMetadata>(meta).value();
  // Compares the whole text, with its field order, two-space indent and no newline at the end.
  // Version, timestamp and checksum are taken from the parsed file and checked separately where
  // they can be.
  EXPECT_EQ(meta, "{\n  \"version\": \"" + metadata.version + "\",\n  \"machine_id\": \"machine-a\",\n"
                  "  \"timestamp\": " + std::to_string(metadata.timestamp) + ",\n  \"checksum\": \"" +
                      metadata.checksum + "\"\n}");
  EXPECT_EQ(metadata.version, a.config().version);
  EXPECT_EQ(metadata.checksum, compute_checksum(a.library()));
  const std::string document = read_file(server().documents() / "mirabelquill" / "mirabelquill.json");
  // The checksum comes out the same from the local library and from the uploaded document. That
  // agreement is what lets a sync compare the two sides.
  EXPECT_EQ(checksum_of_document(document).value(), metadata.checksum);

  EXPECT_EQ(uploaded->action, "upload");
  EXPECT_EQ(uploaded->message, "Backup uploaded successfully");
  EXPECT_EQ(uploaded->timestamp, metadata.timestamp);
  EXPECT_EQ(uploaded->local_time, metadata.timestamp);
  EXPECT_EQ(uploaded->remote_time, metadata.timestamp);
  bool logged = false;
  for (const auto& line : capture.sink().lines()) {
    // The line must equal the expected text exactly. The loop also searches each captured line for
    // the password.
    logged |= line.message == "[Sync] Upload completed, checksum: " + metadata.checksum;
    EXPECT_EQ(line.message.find("secret"), std::string::npos) << line.message;
  }
  EXPECT_TRUE(logged);
}

TEST_F(WebDavBackupTest, FoldersCredentialsAndBaseAddresses) {
  {
    Machine a("a", server().url());
    records::Config config = a.config();
    // The doubled slash and the one at the end must not produce folders without a name: only /a
    // and /a/b are made, while the PUT keeps the path as it was written.
    config.webdav_backup_path = "/a//b/";
    a.save(config);
    ASSERT_TRUE(upload_to_webdav(a.db()));
    const auto requests = lines_of(server().requests(4));
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], "MKCOL /a 201");
    EXPECT_EQ(requests[1], "MKCOL /a/b 201");
    EXPECT_EQ(requests[2], "PUT /a//b/mirabelquill.json 201");  // the folder as given
  }
  {
    // An empty folder: the files sit right under the base address.
    Machine a("a", server().url("/"));
    records::Config config = a.config();
    config.webdav_backup_path = "";
    a.save(config);
    // Drops the requests of the block before, so that the two expected ones are counted from zero.
    server().clear_requests();
    ASSERT_TRUE(upload_to_webdav(a.db()));
    // No folder is made here, and the slash of the base address does not double the one before the
    // file name.
    EXPECT_EQ(lines_of(server().requests(2)),
              (std::vector<std::string>{"PUT /mirabelquill.json 201", "PUT /mirabelquill.meta 201"}));
  }
  {
    // A password with a space and letters beyond ASCII; then a wrong one.
    Machine bob("b", server().url(), "bob", "p a\xC3\xA4\xC3\x9F\xE6\x97\xA5");
    EXPECT_TRUE(test_webdav_connection(bob.db()));
    records::Config config = bob.config();
    // The wrong password is the beginning of the right one, so a comparison that stopped early
    // would let it through.
    config.webdav_password = "p a";
    bob.save(config);
    auto refused = test_webdav_connection(bob.db());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Authentication failed");
    EXPECT_EQ(upload_to_webdav(bob.db()).error().to_string(), "Authentication failed");
  }
  {
    // A base address naming a folder without its "/": Apache redirects to
    // the folder's address, on the same server.
    server().put_file("/dav/keep", "");
    Machine a("a", server().url("/dav"));
    // Putting the file above served only to make the folder; the log is cleared so that it starts
    // with the redirect.
    server().clear_requests();
    EXPECT_TRUE(test_webdav_connection(a.db()));
    EXPECT_EQ(lines_of(server().requests(2)), (std::vector<std::string>{"PROPFIND /dav 301", "PROPFIND /dav/ 207"}));
    ASSERT_TRUE(upload_to_webdav(a.db()));
    // The upload has to end up under /dav even though the base address lacks the slash at its end.
    EXPECT_TRUE(std::filesystem::exists(server().documents() / "dav" / "mirabelquill" / "mirabelquill.meta"));
  }
}

TEST_F(WebDavBackupTest, AnEmptyServerHasNoMetadataAndNothingToDeleteOrRestore) {
  Machine a("a", server().url());
  a.put_snippet("mine", "local work");
  const std::string before = a.library();

  auto metadata = get_remote_metadata(a.db());
  ASSERT_TRUE(metadata) << metadata.error().to_string();
  // Missing metadata is a normal answer, a result holding an empty optional. A caller can thus
  // tell an empty server from one that failed.
  EXPECT_EQ(*metadata, std::nullopt);

  server().clear_requests();
  // Both files are asked for even though the first is already missing, and two 404 answers still
  // make a successful delete.
  ASSERT_TRUE(delete_remote_backup(a.db()));
  EXPECT_EQ(lines_of(server().requests(2)),
            (std::vector<std::string>{"DELETE /mirabelquill/mirabelquill.json 404",
                                      "DELETE /mirabelquill/mirabelquill.meta 404"}));

  // With nothing to fetch, the restore fails before it touches the library or writes a restore
  // point.
  auto restored = download_from_webdav(a.db(), a.points());
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().to_string(), "Remote file not found");
  EXPECT_EQ(a.library(), before);
  EXPECT_EQ(points_in(a.points()), 0u);
}

TEST_F(WebDavBackupTest, TwoMachinesComeIntoSyncThroughOneServer) {
  Machine a("machine-a", server().url());
  Machine b("machine-b", server().url());
  a.put_snippet("greeting", "Hello from A");
  a.put_snippet("sig", "Regards, A");
  b.put_snippet("other", "B's own");
  records::Config b_settings = b.config();
  // Gives B settings of its own, so that the later checks can tell restoring the library from
  // restoring the settings.
  b_settings.toggle_search_hotkey = "Alt+Space";
  b_settings.language = "de";
  b.save(b_settings);

  auto first = smart_sync(a.db());
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->action, "upload");
  // Nothing changed since the upload, so the checksums agree and nothing is sent. The remote time
  // is still that of the first upload, and there is no local time to report.
  auto again = smart_sync(a.db());
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->action, "none");
  EXPECT_TRUE(again->success);
  EXPECT_EQ(again->message, "Already in sync");
  EXPECT_EQ(again->local_time, std::nullopt);
  EXPECT_EQ(again->remote_time, first->timestamp);

  server().clear_requests();
  // B has its own library and the server holds A's. The difference comes back as a result with
  // success false and both sides described, not as an error, so that the caller can choose.
  auto conflict = smart_sync(b.db());
  ASSERT_TRUE(conflict) << conflict.error().to_string();
  EXPECT_EQ(conflict->action, "conflict");
  EXPECT_FALSE(conflict->success);
  ASSERT_TRUE(conflict->conflict);
  EXPECT_EQ(conflict->conflict->local_machine_id, "machine-b");
  EXPECT_EQ(conflict->conflict->remote_machine_id, "machine-a");
  EXPECT_EQ(conflict->conflict->local_checksum, compute_checksum(b.library()));
  EXPECT_NE(conflict->conflict->local_checksum, conflict->conflict->remote_checksum);
  for (const auto& r : server().requests(1)) EXPECT_EQ(r.method, "GET");  // nothing transferred

  // Taken before the restore replaces the library, to compare with the restore point afterwards.
  const std::string b_before = b.library();
  auto kept_remote = resolve_conflict(b.db(), b.points(), records::ConflictResolution::KeepRemote);
  ASSERT_TRUE(kept_remote) << kept_remote.error().to_string();
  EXPECT_EQ(kept_remote->action, "download");
  EXPECT_EQ(b.library(), a.library());
  EXPECT_EQ(b.config().language, "de");  // the settings are not restored
  EXPECT_EQ(smart_sync(b.db())->action, "none");

  // The restore point holds B's library as it was.
  ASSERT_EQ(points_in(b.points()), 1u);
  const auto point = *std::filesystem::directory_iterator(b.points());
  // Compares the library content inside the restore point, not the file's text.
  EXPECT_EQ(db::backup_content(records::read_json<records::Value>(read_file(point.path())).value()), b_before);
  // The restore point holds the user's whole library, so only the owner may read and write it.
  EXPECT_EQ(std::filesystem::status(point.path()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A change of settings alone is no change; one edited snippet is.
  b_settings = b.config();
  b_settings.toggle_main_window_hotkey = "Ctrl+Shift+M";
  b.save(b_settings);
  // If the settings took part in the checksum, the hotkey changed just above would make this a
  // conflict.
  EXPECT_EQ(smart_sync(b.db())->action, "none");
  b.put_snippet("sig", "Regards, B");
  EXPECT_EQ(smart_sync(b.db())->action, "conflict");
  auto kept_local = resolve_conflict(b.db(), b.points(), records::ConflictResolution::KeepLocal);
  ASSERT_TRUE(kept_local) << kept_local.error().to_string();
  EXPECT_EQ(kept_local->action, "upload");
  // Keeping B's side replaced the backup on the server, so now A is the machine that differs,
  // while B agrees with what it uploaded.
  EXPECT_EQ(smart_sync(a.db())->action, "conflict");
  EXPECT_EQ(smart_sync(b.db())->action, "none");
}

// Two uploads at once, from two machines of one process: one runs after
// the other, so the metadata on the server always describes the data file.
TEST_F(WebDavBackupTest, ConcurrentUploadsLeaveAMatchingPair) {
  Machine a("a", server().url());
  Machine b("b", server().url());
  // Large bodies keep both uploads busy long enough to overlap, and the different letters give
  // them different checksums, so a mixed pair is noticed.
  a.put_snippet("x", std::string(200000, 'a'));
  b.put_snippet("x", std::string(200000, 'b'));
  for (int round = 0; round < 5; ++round) {
    // Without taking turns the writes could interleave as B's document, A's document, A's
    // metadata, B's metadata, leaving B's checksum beside A's data. Which machine ends up last
    // does not matter.
    std::thread other([&] { EXPECT_TRUE(upload_to_webdav(b.db())); });
    EXPECT_TRUE(upload_to_webdav(a.db()));
    // Both uploads must be over before the two files are read, or the check could catch a pair
    // half written.
    other.join();
    const auto folder = server().documents() / "mirabelquill";
    const auto metadata = records::read_json<records::SyncMetadata>(read_file(folder / "mirabelquill.meta")).value();
    EXPECT_EQ(checksum_of_document(read_file(folder / "mirabelquill.json")).value(), metadata.checksum) << round;
  }
}

TEST_F(WebDavBackupTest, RestoresThatCannotFinishChangeNothing) {
  Machine a("a", server().url());
  a.put_snippet("remote", "from the server");
  // A good backup has to be on the server, so that the first two restores fail for the reason
  // under test and not because nothing is there.
  ASSERT_TRUE(upload_to_webdav(a.db()));
  Machine b("b", server().url());
  b.put_snippet("local", "local work");
  const std::string before = b.library();

  // The restore point's folder cannot be made: a file stands in its way.
  std::filesystem::create_directories(b.points().parent_path());
  // The stream is a temporary, so the file is written and closed by the end of this statement.
  std::ofstream(b.points()) << "in the way";
  auto blocked = download_from_webdav(b.db(), b.points());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().to_string().starts_with("IO error: ")) << blocked.error().to_string();
  EXPECT_EQ(b.library(), before);
  // Clears the way again, so that the next cases fail for their own reasons and the count of
  // restore points below starts from none.
  std::filesystem::remove(b.points());

  // Without a data folder there is no way back, so no restore.
  auto nowhere = download_from_webdav(b.db(), std::nullopt);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().to_string(), "Sync error: Cannot find data directory");
  EXPECT_EQ(b.library(), before);

  // A data file cut short.
  const auto data = server().documents() / "mirabelquill" / "mirabelquill.json";
  const std::string whole = read_file(data);
  // Half of a JSON document cannot be parsed. The error comes before any restore point is written,
  // as the count of zero shows.
  std::filesystem::resize_file(data, whole.size() / 2);
  auto truncated = download_from_webdav(b.db(), b.points());
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().to_string().starts_with("Database error: Serialization error: "))
      << truncated.error().to_string();
  EXPECT_EQ(b.library(), before);
  EXPECT_EQ(points_in(b.points()), 0u);

  // A server that has stopped answering.
  Machine c("c", "http://127.0.0.1:9/");
  c.put_snippet("c", "c's work");
  const std::string c_before = c.library();
  // Both calls must report the failure. If a sync took the silence for an empty server, it would
  // decide to upload instead.
  for (const auto& failed : {smart_sync(c.db()), download_from_webdav(c.db(), c.points())}) {
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().to_string().starts_with("HTTP error: ")) << failed.error().to_string();
  }
  EXPECT_EQ(c.library(), c_before);
}

}  // namespace
}  // namespace mq::sync
