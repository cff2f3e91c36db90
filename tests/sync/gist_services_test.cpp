// The two gist services' requests against the fake: what goes on the wire,
// how each status is read, the listings' paging, the account query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/log.hpp"
#include "records/kit.hpp"
#include "support/gist_fake.hpp"
#include "sync/cloud.hpp"
#include "sync/gitee.hpp"
#include "sync/github.hpp"
#include "sync/machine.hpp"

namespace mq::sync {
namespace {

using mq::testing::GistFake;
using mq::testing::HttpRequest;
using ::testing::HasSubstr;
using ::testing::Not;
using Flavor = GistFake::Flavor;

// The success rows for POST and PATCH in the status table use this body as well. Its description,
// content and updated_at are null while size is 3, so a reader that insists on text in those
// fields fails on it.
constexpr const char* kGistReply =
    R"({"id":"g-1","description":null,"files":{"a.txt":{"content":null,"size":3}},"html_url":"https://x/g-1","public":true,"updated_at":null})";

// Unwraps the creation result on the spot, so tests that pass odd tokens, such as ones with
// control bytes, also depend on create() accepting them.
GistApiClient client_for(const std::string& token) { return GistApiClient::create(token).value(); }

// Keeps the recorded order and drops the values, so a comparison with a literal list fixes the
// order of the headers as well as their presence.
std::vector<std::string> header_names(const HttpRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

TEST(GistServicesTest, ListingsPageByTheNumberListedAndGitHubReadsEachGist) {
  struct Case {
    Flavor flavor;
    int gists;
    int listing_requests;
  };
  // The counts sit around the page limits. A full page calls for another request even if that one
  // comes back empty: 100 GitHub gists take 2 listings and 20 Gitee gists take 2. A short page
  // ends the loop, so 19 take 1, and 41 take 3 as 20, 20 and 1.
  for (const Case c : {Case{Flavor::GitHub, 100, 2}, Case{Flavor::GitHub, 3, 1}, Case{Flavor::Gitee, 19, 1},
                       Case{Flavor::Gitee, 20, 2}, Case{Flavor::Gitee, 41, 3}}) {
    GistFake fake;
    for (int i = 0; i < c.gists; ++i) fake.add_gist(c.flavor, "d" + std::to_string(i), {{"f.txt", "x"}});
    auto client = client_for(fake.token());
    auto listed = c.flavor == Flavor::GitHub ? github::list_all_gists(client, fake.github_base())
                                             : gitee::list_all_gists(client, fake.gitee_base());
    ASSERT_TRUE(listed.has_value()) << listed.error().to_string();
    ASSERT_EQ(listed->size(), static_cast<std::size_t>(c.gists));
    EXPECT_EQ(listed->front().files.at("f.txt").content, "x");  // contents as the service sent them
    int listings = 0, reads = 0;
    // The conditional picks which counter to increment. A listing's path ends in /gists, while the
    // read of one gist has its id after that.
    for (const HttpRequest& r : fake.log()) (r.path.ends_with("/gists") ? listings : reads)++;
    EXPECT_EQ(listings, c.listing_requests) << c.gists;
    // GitHub needs one more GET for each listed gist to obtain its contents, so 100 gists cost 2
    // listings and 100 reads. Gitee's listing already brings the contents, hence no reads.
    EXPECT_EQ(reads, c.flavor == Flavor::GitHub ? c.gists : 0);
  }
}

TEST(GistServicesTest, AGitHubGistThatCannotBeReadIsLeftOutWithAWarning) {
  GistFake fake;
  const std::string first = fake.add_gist(Flavor::GitHub, "one", {{"a", "1"}});
  fake.add_gist(Flavor::GitHub, "two", {{"b", "2"}});
  // The suffix holds the first gist's id, so the listing and the read of the second gist still get
  // the fake's normal answers.
  fake.script({.method = "GET", .path_suffix = "/gists/" + first, .status = 404, .body = "{}"});
  // Must exist before the listing runs, because the warning is logged during that call.
  base::log::ScopedCapture capture;
  auto client = client_for(fake.token());
  auto listed = github::list_all_gists(client, fake.github_base());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().description, "two");
  // The listing as a whole still succeeds, so this warning is what tells the user that a gist is
  // missing, with its id and the reason.
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Warn,
                                      "[GitHub] Failed to fetch gist " + first + ": Remote file not found"));
}

TEST(GistServicesTest, NullDescriptionsAndContentsBecomeEmptyTexts) {
  mq::testing::LoopbackServer server;
  // A plain loopback server returns the literal unchanged, so the nulls reach the parser exactly
  // as written above.
  server.serve("/gists/g-1", {.status = 200, .body = kGistReply});
  auto client = client_for("t");
  auto gist = github::get_gist(client, server.url(""), "g-1");
  ASSERT_TRUE(gist.has_value());
  // The conversion consumes the GitHub reply and yields the service-independent Gist, the type the
  // import works on.
  const Gist neutral = convert_gist(std::move(*gist));
  EXPECT_EQ(neutral.description, "");
  EXPECT_EQ(neutral.files.at("a.txt").content, "");
  // The size is the number from the reply and is not recomputed from the content, which is empty
  // here.
  EXPECT_EQ(neutral.files.at("a.txt").size, 3);
  EXPECT_TRUE(neutral.is_public);
  // A missing time stays absent instead of becoming an empty text. The import relies on the
  // difference: without a cloud time the gist overwrites even a changed snippet.
  EXPECT_EQ(neutral.updated_at, std::nullopt);
}

TEST(GistServicesTest, WritesCarryEachServicesCredentialsAndTheirBodiesByteForByte) {
  GistFake fake("tok");
  auto client = client_for("tok");
  // The quotes in the second name check that file names are escaped when they become JSON keys.
  const FileMap create = {{"a.txt", "x"}, {"b \"q\".txt", "y"}};
  // An entry without content is written as JSON null, which tells the service to delete that file;
  // an entry with content replaces or adds it.
  const FileMap update = {{"a.txt", "z"}, {"old.txt", std::nullopt}};

  github::Service hub(client, fake.github_base());
  // The description goes out whole, separator included, since splitting it is left to the import.
  // The returned id feeds the two calls that follow.
  const std::string hub_id = hub.create_gist("d|-|{}", false, create).value().id;
  ASSERT_TRUE(hub.update_gist(hub_id, "e", update).has_value());
  ASSERT_TRUE(hub.delete_gist(hub_id).has_value());
  gitee::Service tee(client, fake.gitee_base());
  const std::string tee_id = tee.create_gist("d", true, create).value().id;
  ASSERT_TRUE(tee.update_gist(tee_id, "e", update).has_value());
  ASSERT_TRUE(tee.delete_gist(tee_id).has_value());

  const auto log = fake.log();
  // The indexes below follow the order of the calls above: 0 to 2 are GitHub's create, update and
  // delete, 3 to 5 are Gitee's.
  ASSERT_EQ(log.size(), 6u);
  const std::vector<std::string> hub_json = {"Host", "Authorization", "Accept", "User-Agent",
                                             "X-GitHub-Api-Version", "Content-Type", "Content-Length"};
  EXPECT_EQ(header_names(log[0]), hub_json);
  EXPECT_EQ(log[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(log[0].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(log[0].header("User-Agent"), "MirabelQuill/2.0");
  EXPECT_EQ(log[0].header("X-GitHub-Api-Version"), "2022-11-28");
  EXPECT_EQ(log[0].body,
            R"({"description":"d|-|{}","public":false,"files":{"a.txt":{"content":"x"},"b \"q\".txt":{"content":"y"}}})");
  EXPECT_EQ(log[1].method, "PATCH");
  EXPECT_EQ(log[1].body, R"({"description":"e","files":{"a.txt":{"content":"z"},"old.txt":null}})");
  EXPECT_EQ(log[2].method, "DELETE");
  EXPECT_EQ(log[2].body, "");
  // GitHub's delete has no body and so declares no content type; its token is in a header.
  EXPECT_EQ(log[2].header("Content-Type"), std::nullopt);

  // Gitee's token travels inside the JSON body for writes, so even the delete has a body and a
  // Content-Type, while the query stays empty and no Authorization header is sent.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(header_names(log[i]), (std::vector<std::string>{"Host", "Accept", "Content-Type", "Content-Length"}));
    EXPECT_EQ(log[i].header("Accept"), "*/*");  // libcurl's own
    EXPECT_EQ(log[i].header("Content-Type"), "application/json");
    EXPECT_EQ(log[i].query, "");
  }
  EXPECT_EQ(log[3].body,
            R"({"access_token":"tok","description":"d","public":true,"files":{"a.txt":{"content":"x"},"b \"q\".txt":{"content":"y"}}})");
  EXPECT_EQ(log[4].body, R"({"access_token":"tok","description":"e","files":{"a.txt":{"content":"z"},"old.txt":null}})");
  EXPECT_EQ(log[5].body, R"({"access_token":"tok"})");
}

TEST(GistServicesTest, EachStatusIsReadAsItsServiceDefinesIt) {
  struct Case {
    Flavor flavor;
    std::string method;
    int status;
    std::string body;
    std::string outcome;  // "" success, else the error text
  };
  // The byte FF cannot occur in valid UTF-8. The last row expects it to appear in the error text
  // as the replacement character, bytes EF BF BD, with the rest unchanged.
  const std::string bad = "\xff" "oops";
  // The same status can mean different things by service and method. POST 200 succeeds for Gitee
  // but is an error for GitHub. A 404 is success for DELETE, since the gist is gone either way, a
  // missing remote file for PATCH, and a general API error for POST.
  const std::vector<Case> cases = {
      {Flavor::GitHub, "POST", 201, kGistReply, ""},
      {Flavor::GitHub, "POST", 200, kGistReply, std::string("API error: 200 - ") + kGistReply},
      {Flavor::Gitee, "POST", 200, kGistReply, ""},
      {Flavor::Gitee, "POST", 201, kGistReply, ""},
      {Flavor::GitHub, "POST", 404, "", "API error: 404 - "},
      {Flavor::GitHub, "POST", 201, "{\"id\":1}", "HTTP error: error decoding response body: "},
      {Flavor::GitHub, "PATCH", 200, kGistReply, ""},
      {Flavor::Gitee, "PATCH", 201, "", "API error: 201 - "},
      {Flavor::GitHub, "PATCH", 404, "", "Remote file not found"},
      {Flavor::Gitee, "PATCH", 404, "", "Remote file not found"},
      {Flavor::GitHub, "DELETE", 204, "", ""},
      {Flavor::GitHub, "DELETE", 404, "", ""},
      {Flavor::GitHub, "DELETE", 200, "", "API error: 200 - "},
      {Flavor::Gitee, "DELETE", 200, "", ""},
      {Flavor::Gitee, "DELETE", 404, "", ""},
      {Flavor::Gitee, "DELETE", 202, "", "API error: 202 - "},
      {Flavor::GitHub, "DELETE", 401, "", "Authentication failed"},
      {Flavor::Gitee, "POST", 401, "", "Authentication failed"},
      {Flavor::Gitee, "PATCH", 500, bad, "API error: 500 - \xEF\xBF\xBDoops"},
  };
  for (const Case& c : cases) {
    GistFake fake;
    // No path suffix is given, so the reply is chosen by method alone and gist g-1 need not exist
    // in the fake. A new fake for each row keeps one script from answering the next row.
    fake.script({.method = c.method, .status = c.status, .body = c.body});
    auto client = client_for(fake.token());
    github::Service hub(client, fake.github_base());
    gitee::Service tee(client, fake.gitee_base());
    // The cast gives both branches the common base type; two unrelated service types could not
    // meet in one conditional expression.
    GistService& service = c.flavor == Flavor::GitHub ? static_cast<GistService&>(hub) : tee;
    std::string outcome;
    if (c.method == "POST") {
      auto r = service.create_gist("d", false, {{"a", "b"}});
      if (!r) outcome = r.error().to_string();
    } else if (c.method == "PATCH") {
      auto r = service.update_gist("g-1", "d", {{"a", "b"}});
      if (!r) outcome = r.error().to_string();
    } else {
      auto r = service.delete_gist("g-1");
      if (!r) outcome = r.error().to_string();
    }
    // A decoding error goes on with the parser's own detail, so just its beginning is compared.
    // The other rows must match in full, and an empty outcome means success.
    if (c.outcome.starts_with("HTTP error")) {
      EXPECT_THAT(outcome, ::testing::StartsWith(c.outcome)) << c.method << " " << c.status;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.method << " " << c.status;
    }
  }
}

TEST(GistServicesTest, AGistIdStaysOnePathSegment) {
  GistFake fake;
  auto client = client_for(fake.token());
  github::Service hub(client, fake.github_base());
  gitee::Service tee(client, fake.gitee_base());
  // Dots are encoded along with the slash, so ../user becomes %2E%2E%2Fuser and cannot climb out
  // of /gists/ to the /user endpoint.
  EXPECT_TRUE(hub.delete_gist("../user").has_value());  // not found: counts as gone
  EXPECT_FALSE(tee.update_gist("a/../../x?y#z", "d", {{"a", "b"}}).has_value());
  const auto log = fake.log();
  EXPECT_EQ(log[0].path, "/github/gists/%2E%2E%2Fuser");
  // Compares the whole target because a raw ? would end the path and start a query. Here ? becomes
  // %3F and # becomes %23, so both remain part of the id.
  EXPECT_EQ(log[1].target, "/gitee/api/v5/gists/a%2F%2E%2E%2F%2E%2E%2Fx%3Fy%23z");
}

TEST(GistServicesTest, AnAuthorizationValueWithControlBytesIsLeftOut) {
  mq::testing::LoopbackServer server;
  server.serve("/user", {.status = 200, .body = R"({"login":"me"})"});
  // The explicit length of 5 keeps the bytes after the NUL; without it the string would stop at
  // "nul" and be an acceptable token. A tab is allowed in a header value, unlike NUL, a line break
  // or DEL.
  for (const std::string& token : std::vector<std::string>{"ok\ttab", std::string("nul\0x", 5), "line\nbreak", "del\x7f"}) {
    auto client = client_for(token);
    // The request goes out even when the header is dropped, and this server answers /user
    // regardless, so the check has to look at what was recorded.
    ASSERT_TRUE(github::get_user(client, server.url("")).has_value());
    const auto sent = server.log().back().header("Authorization");
    EXPECT_EQ(sent.has_value(), token == "ok\ttab") << token;
  }
}

TEST(GistServicesTest, TheSecondServicesTokenTravelsEncodedInTheQueryAndNeverInAnErrorText) {
  // These characters would break a query if sent raw: & becomes %26, = becomes %3D, the space
  // becomes %20 rather than +, and é becomes its two UTF-8 bytes, %C3%A9.
  GistFake fake("a&b=c d/é");
  auto client = client_for(fake.token());
  auto user = gitee::get_user(client, fake.gitee_base());
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(fake.log().back().query, "access_token=a%26b%3Dc%20d%2F%C3%A9");

  fake.script({.method = "GET", .cut = true});
  auto cut = gitee::list_all_gists(client, fake.gitee_base());
  ASSERT_FALSE(cut.has_value());
  EXPECT_THAT(cut.error().to_string(), ::testing::StartsWith("HTTP error: "));
  // Gitee's GET requests carry the token in the URL, so a transfer error that quoted the URL would
  // expose it. The parameter name, a piece of the encoded token and the host are each checked for.
  EXPECT_THAT(cut.error().to_string(), Not(HasSubstr("access_token")));
  EXPECT_THAT(cut.error().to_string(), Not(HasSubstr("%26b")));
  EXPECT_THAT(cut.error().to_string(), Not(HasSubstr("127.0.0.1")));
}

TEST(GistServicesTest, TheAccountQueryFollowsTheStoredAccount) {
  GistFake fake;
  struct Case {
    std::string account;
    std::optional<std::string> token;
    std::string outcome;
  };
  // Account names match by exact case, so GitHub is refused even with a token. A missing token and
  // an empty one both count as not configured, while a wrong one is sent and rejected by the
  // service.
  const std::vector<Case> cases = {
      {"local", std::nullopt, "Invalid account type: local account doesn't support cloud sync"},
      {"GitHub", "t", "Invalid account type: GitHub"},
      {"github", std::nullopt, "Sync not configured"},
      {"gitee", "", "Sync not configured"},
      {"github", "revoked", "Authentication failed"},
      {"github", fake.token(), R"({"login":"fake-user","email":null,"avatar_url":"https://avatars.example/u.png"})"},
      {"gitee", fake.token(), R"({"login":"fake-user","email":null,"avatar_url":"https://avatars.example/u.png"})"},
  };
  for (const Case& c : cases) {
    // Each row gets its own database holding its account and token; the endpoints point the query
    // at the fake instead of the real services.
    testing::Machine machine(c.account, c.token);
    auto user = get_cloud_user_info(machine.db(), testing::endpoints_of(fake));
    // Success is compared as written JSON, so the null email and the order of the fields are
    // checked too.
    EXPECT_EQ(user ? records::write_json(*user) : user.error().to_string(), c.outcome) << c.account;
  }
}

}  // namespace
}  // namespace mq::sync
