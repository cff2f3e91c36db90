// The WebDAV client against the scriptable loopback server: joining, the
// authorisation value, folder creation, every method's status table and
// the replies a real server would not give (a second 409, 203 and 206 to
// GET, bodies cut short, a stall), and the client built from the settings.
#include "sync/webdav.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "db/support.hpp"
#include "support/loopback_server.hpp"

namespace mq::sync {
namespace {

using testing::HttpResponse;
using testing::LoopbackServer;

// Throws when construction is refused, which fails the calling test at once with the error's text.
// Tests that expect a refusal call create directly.
WebDavClient client_for(const std::string& url, std::string_view user = "user", std::string_view password = "pw",
                        net::Limits limits = WebDavClient::default_limits()) {
  auto client = WebDavClient::create(url, user, password, limits);
  if (!client) throw std::runtime_error(client.error().to_string());
  return std::move(client).value();
}

// Lists method and path in the order of arrival, so a comparison checks the sequence of requests
// and that there were no extra ones.
std::vector<std::string> requests_of(const LoopbackServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.log()) out.push_back(r.method + " " + r.path);
  return out;
}

TEST(WebDavClientTest, JoinsPathsToTheBaseWithoutItsTrailingSlashes) {
  // Trailing slashes go from the base and leading ones from the path, and one slash is put between
  // them. If nothing is left of the path, the base stands alone without a slash. Slashes inside or
  // at the end of the path are kept, as in "a//b/".
  const WebDavClient client = client_for("http://h:1/dav///");
  EXPECT_EQ(client.base_url(), "http://h:1/dav");
  struct Case {
    std::string_view path, url;
  } cases[] = {
      {"", "http://h:1/dav"},
      {"///", "http://h:1/dav"},
      {"/mirabelquill/mirabelquill.json", "http://h:1/dav/mirabelquill/mirabelquill.json"},
      {"a//b/", "http://h:1/dav/a//b/"},
  };
  for (const Case& c : cases) EXPECT_EQ(client.url_for(c.path), c.url) << c.path;

  // The folder loses its outer slashes before the name is appended. An empty folder leaves a
  // leading slash, which url_for strips again, so the file lands directly under the base.
  EXPECT_EQ(backup_file_path("mirabelquill", "mirabelquill.json"), "mirabelquill/mirabelquill.json");
  EXPECT_EQ(backup_file_path("/backups/mirabelquill/", "x.meta"), "backups/mirabelquill/x.meta");
  EXPECT_EQ(backup_file_path("", "mirabelquill.json"), "/mirabelquill.json");
}

TEST(WebDavClientTest, OnlyTheEmptyUrlIsRefusedAtConstruction) {
  auto empty = WebDavClient::create("", "u", "p");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "Invalid URL: URL is empty");

  // Slashes only, or an address that is not http(s): every request fails.
  for (const std::string url : {"///", "file:///etc/passwd", "not a url"}) {
    // This would throw if construction refused the address, so reaching the request shows that the
    // failure comes only with get.
    WebDavClient client = client_for(url);
    auto got = client.get("mirabelquill/mirabelquill.meta");
    ASSERT_FALSE(got) << url;
    EXPECT_TRUE(got.error().to_string().starts_with("HTTP error: ")) << url << ": " << got.error().to_string();
  }
}

TEST(WebDavClientTest, AuthorisationIsBasicOverTheUtf8Bytes) {
  // The colon stays even when the user is empty.
  EXPECT_EQ(client_for("http://h", "", "pw").auth_value(), "Basic OnB3");                    // ":pw"
  EXPECT_EQ(client_for("http://h", "alice", "pa ss").auth_value(), "Basic YWxpY2U6cGEgc3M=");  // "alice:pa ss"
  // Each letter is two bytes in UTF-8, so with the colon five bytes are encoded. In Latin-1 it
  // would be three, and a different value.
  EXPECT_EQ(client_for("http://h", "ü", "é").auth_value(), "Basic w7w6w6k=");                 // UTF-8 bytes
}

TEST(WebDavClientTest, RequestsCarryOnlyTheirOwnHeaders) {
  LoopbackServer server;
  // The same 201 answers both requests. GET accepts 200 only and so fails here, which is why its
  // result is dropped: just the headers it sent matter.
  server.serve("/dav/f.json", HttpResponse{.status = 201});
  WebDavClient client = client_for(server.url("/dav/"), "alice", "pa ss");
  ASSERT_TRUE(client.put("f.json", "{\"a\":1}"));
  (void)client.get("f.json");
  const auto log = server.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Authorization"), "Basic YWxpY2U6cGEgc3M=");
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log[0].body, "{\"a\":1}");
  // GET has no body, so it must not declare a type for one.
  EXPECT_EQ(log[1].header("Content-Type"), std::nullopt);
  for (const auto& r : log) {
    // HTTP libraries often add these two unasked, so their absence has to be checked explicitly.
    EXPECT_EQ(r.header("User-Agent"), std::nullopt);
    EXPECT_EQ(r.header("Expect"), std::nullopt);
  }
}

TEST(WebDavClientTest, FoldersTakeOneMkcolPerLevelWhateverTheAnswers) {
  LoopbackServer server;
  // A refusal must not stop the walk down the levels. A folder that exists already also answers
  // MKCOL with an error status, so the replies can't decide whether to go on.
  server.handle([](const testing::HttpRequest&) { return HttpResponse{.status = 401}; });
  WebDavClient client = client_for(server.url(""));
  client.ensure_directory("/a//b/");
  // Parents come first, because a server refuses a folder whose parent is missing. The empty
  // segment between the two slashes makes no level of its own.
  EXPECT_EQ(requests_of(server), (std::vector<std::string>{"MKCOL /a", "MKCOL /a/b"}));
  server.clear_log();
  // With no segment in the path there is nothing to make and no request is sent.
  client.ensure_directory("");
  client.ensure_directory("///");
  EXPECT_TRUE(server.log().empty());
}

// One row of a status table: the server's reply and the error text it must turn into. An empty
// text can stand for success because every error here has a message.
struct StatusCase {
  int status;
  std::string body;
  std::string expected;  // "" for success
};

TEST(WebDavClientTest, GetSucceedsOn200Only) {
  // The 401 and 404 rows have fixed messages; the other failures carry the status and the reply's
  // body. The byte \xff is not valid UTF-8 and becomes U+FFFD in the message. 203 and 206 are
  // refused although they are 2xx, since their body may be altered or only a part of the file.
  const StatusCase cases[] = {
      {200, "data", ""},
      {401, "", "Authentication failed"},
      {404, "", "Remote file not found"},
      {409, "busy", "WebDAV error: 409 - busy"},
      {500, "boom\xff", "WebDAV error: 500 - boom\xEF\xBF\xBD"},
      {203, "partial", "WebDAV error: 203 - partial"},
      {206, "range", "WebDAV error: 206 - range"},
      {500, "", "WebDAV error: 500 - "},
  };
  for (const StatusCase& c : cases) {
    // A new server for each row, so that no reply or log carries over.
    LoopbackServer server;
    server.serve("/f", HttpResponse{.status = c.status, .body = c.body});
    WebDavClient client = client_for(server.url(""));
    auto got = client.get("/f");
    if (c.expected.empty()) {
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(*got, c.body);
    } else {
      ASSERT_FALSE(got) << c.status;
      EXPECT_EQ(got.error().to_string(), c.expected);
    }
  }
}

TEST(WebDavClientTest, ABodyThatCannotBeReadFailsA200AndEmptiesAnotherStatus) {
  LoopbackServer server;
  // The body stops after 3 of its 10 bytes. Returning "012" as a success would pass a fragment off
  // as the whole file.
  server.serve("/ok", HttpResponse{.status = 200, .body = "0123456789", .cut_after = 3});
  server.serve("/bad", HttpResponse{.status = 500, .body = "0123456789", .cut_after = 3});
  WebDavClient client = client_for(server.url(""));
  auto ok = client.get("/ok");
  ASSERT_FALSE(ok);
  EXPECT_TRUE(ok.error().to_string().starts_with("HTTP error: ")) << ok.error().to_string();
  auto bad = client.get("/bad");
  ASSERT_FALSE(bad);
  // The status already decides the outcome and the body only adds detail, so the unreadable text
  // is left out, the partial "012" included, and the error keeps its status.
  EXPECT_EQ(bad.error().to_string(), "WebDAV error: 500 - ");
}

TEST(WebDavClientTest, PutAndDeleteStatusTables) {
  // For PUT a 404 has no message of its own and is reported with its body, unlike for GET. 409 is
  // missing from this table because it starts a retry, which has its own test.
  const StatusCase puts[] = {
      {200, "", ""},
      {201, "", ""},
      {204, "", ""},
      {401, "", "Authentication failed"},
      {404, "nope", "WebDAV error: 404 - nope"},
      {507, "full", "WebDAV error: 507 - full"},
  };
  for (const StatusCase& c : puts) {
    LoopbackServer server;
    server.serve("/f", HttpResponse{.status = c.status, .body = c.body});
    auto put = client_for(server.url("")).put("f", "x");
    EXPECT_EQ(put ? "" : put.error().to_string(), c.expected) << c.status;
  }
  // A 404 counts as success here: the file is absent, which is what the deletion was meant to
  // achieve. A 409 is an ordinary error and makes no folders.
  const StatusCase deletes[] = {
      {200, "", ""},
      {204, "", ""},
      {404, "", ""},
      {401, "", "Authentication failed"},
      {409, "locked", "WebDAV error: 409 - locked"},
      {500, "boom", "WebDAV error: 500 - boom"},
  };
  for (const StatusCase& c : deletes) {
    LoopbackServer server;
    server.serve("/f", HttpResponse{.status = c.status, .body = c.body});
    auto removed = client_for(server.url("")).remove("f");
    EXPECT_EQ(removed ? "" : removed.error().to_string(), c.expected) << c.status;
  }
}

TEST(WebDavClientTest, APutAnswered409MakesTheFoldersAndTriesOnce) {
  {
    LoopbackServer server;
    int puts = 0;
    server.handle([&](const testing::HttpRequest& r) -> std::optional<HttpResponse> {
      // Only PUTs raise the counter, so the first is answered 409 and the second 201, however many
      // MKCOLs come between them.
      if (r.method == "PUT") return HttpResponse{.status = ++puts == 1 ? 409 : 201};
      return HttpResponse{.status = 201};
    });
    WebDavClient client = client_for(server.url(""));
    ASSERT_TRUE(client.put("/a/b/f.json", "body"));
    EXPECT_EQ(requests_of(server),
              (std::vector<std::string>{"PUT /a/b/f.json", "MKCOL /a", "MKCOL /a/b", "PUT /a/b/f.json"}));
    // Entry 3 is the second PUT. It must send the full body again, not an empty or consumed one.
    EXPECT_EQ(server.log()[3].body, "body");
  }
  {
    LoopbackServer server;
    server.handle([](const testing::HttpRequest& r) -> std::optional<HttpResponse> {
      // The PUT fails again after the folders were tried, and MKCOL gets the 405 of a folder that
      // exists.
      return HttpResponse{.status = r.method == "PUT" ? 409 : 405, .body = "server text"};
    });
    WebDavClient client = client_for(server.url(""));
    auto put = client.put("a/f.json", "body");
    ASSERT_FALSE(put);
    // After a conflict the text is always "Conflict" and the server's own text is not used,
    // whereas GET and DELETE show the body of a 409.
    EXPECT_EQ(put.error().to_string(), "WebDAV error: 409 - Conflict");
    // The second 409 ends it, so a server that keeps refusing can't cause a loop.
    EXPECT_EQ(requests_of(server), (std::vector<std::string>{"PUT /a/f.json", "MKCOL /a", "PUT /a/f.json"}));

    // Without a folder to make, the first 409 is the answer.
    for (std::string_view path : {"", "/"}) {
      // Cleared for each path, so the count below covers this PUT alone.
      server.clear_log();
      auto bare = client.put(path, "body");
      ASSERT_FALSE(bare);
      EXPECT_EQ(bare.error().to_string(), "WebDAV error: 409 - Conflict");
      EXPECT_EQ(server.log().size(), 1u);
    }
  }
}

TEST(WebDavClientTest, AStalledReplyEndsWithAnHttpError) {
  LoopbackServer server;
  // The server holds its reply until the gate is released, which happens only after get has
  // returned. The client's own limit must therefore end the wait.
  auto gate = std::make_shared<testing::Gate>();
  server.serve("/f", HttpResponse{.status = 200, .body = "late", .hold = gate});
  net::Limits limits = WebDavClient::default_limits();
  // Shortened to keep the test quick; the other limits stay at their defaults.
  limits.stall = std::chrono::seconds(1);
  WebDavClient client = client_for(server.url(""), "u", "p", limits);
  auto got = client.get("/f");
  // Released before the assertions, because a failing ASSERT returns at once and would leave the
  // reply held.
  gate->release();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().to_string().starts_with("HTTP error: ")) << got.error().to_string();
}

// ------------------------------------------------------------ from the settings

class WebDavSettingsTest : public db::testing::DatabaseTest<db::testing::MemoryStore> {
 protected:
  // Writes a complete set of settings before applying the change, so each case differs from a
  // working setup in one respect and the previous case is undone. The backup path is not among the
  // values reset: a change to it lasts for the rest of the test.
  void configure(const std::function<void(records::Config&)>& change) {
    records::Config config = db->get_config().value();
    config.webdav_enabled = true;
    config.webdav_url = "http://127.0.0.1:9/dav";
    config.webdav_username = "alice";
    config.webdav_password = "secret";
    change(config);
    ASSERT_TRUE(db->save_config(config));
  }
};

// A missing value is "not configured", but an empty URL counts as present. It passes that check
// and is refused by the client's construction, with the same text as there.
TEST_F(WebDavSettingsTest, ChecksRunInOrder) {
  struct Case {
    std::string name;
    std::function<void(records::Config&)> change;
    std::string expected;
  } cases[] = {
      {"disabled though complete", [](records::Config& c) { c.webdav_enabled = false; }, "Sync disabled"},
      {"no URL", [](records::Config& c) { c.webdav_url.reset(); }, "Sync not configured"},
      {"no user", [](records::Config& c) { c.webdav_username.reset(); }, "Sync not configured"},
      {"no password", [](records::Config& c) { c.webdav_password.reset(); }, "Sync not configured"},
      {"empty URL", [](records::Config& c) { c.webdav_url = ""; }, "Invalid URL: URL is empty"},
  };
  for (const Case& c : cases) {
    configure(c.change);
    auto built = webdav_client_from_config(*db);
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().to_string(), c.expected) << c.name;
  }
}

TEST_F(WebDavSettingsTest, EmptyValuesAreUsedAsTheyAre) {
  configure([](records::Config& c) { c.webdav_username = ""; });
  auto built = webdav_client_from_config(*db);
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->first.auth_value(), "Basic OnNlY3JldA==");  // ":secret"
  // The default folder. This has to be checked before the calls below store another path.
  EXPECT_EQ(built->second, "mirabelquill");

  configure([](records::Config& c) { c.webdav_backup_path = ""; });
  // The folder is returned as stored, whether empty or with outer slashes. Trimming is left to
  // backup_file_path, which makes "backups/mq/x.meta" of "/backups/mq/" and "x.meta".
  EXPECT_EQ(webdav_client_from_config(*db)->second, "");
  configure([](records::Config& c) { c.webdav_backup_path = "/backups/mq/"; });
  EXPECT_EQ(webdav_client_from_config(*db)->second, "/backups/mq/");
}

}  // namespace
}  // namespace mq::sync
