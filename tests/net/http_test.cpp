/*
 * Runs the HTTP client against servers on the loopback interface and checks both what the caller
 * gets and what the server received. Each test gives paths their replies, sends requests and reads
 * the server's log, which shows the headers, methods and bodies that really went out, or that
 * nothing did. The groups cover headers, time and size limits, redirects, streamed bodies and
 * requests refused before sending. Failures are told apart by their kind, not by their wording.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/url.hpp"
#include "support/loopback_server.hpp"

namespace mq::net {
namespace {

using testing::Gate;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;

// Limits for requests that are not about limits: ample time for a loopback reply and room for 1
// MiB of body.
constexpr Limits kQuick{.total = std::chrono::seconds(10), .max_body = 1 << 20};

Client client() {
  auto made = Client::create();
  EXPECT_TRUE(made);
  return *std::move(made);
}

std::vector<std::string> header_names(const HttpRequest& r) {
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  return names;
}

TEST(HttpClientTest, EveryMethodSendsTheCallersHeadersAndBodyAndOfLibcurlsOnlyHostAcceptAndLength) {
  LoopbackServer server;
  server.serve("/x", {.status = 201, .body = "done"});
  struct Case {
    Method method;
    std::optional<std::string> body;
    std::vector<Header> headers;
    std::vector<std::string> expected;  // header names as received, in order
  };
  const std::string large(10 * 1024 * 1024, 'b');  // libcurl would ask "Expect: 100-continue" here
  // A caller's own Accept takes the place of the default one and is sent once. Content-Length
  // appears just where there is a body, and a body without a Content-Type gets none added.
  const std::vector<Case> cases = {
      {Method::Get, std::nullopt, {{"Authorization", "Bearer t"}}, {"Host", "Authorization", "Accept"}},
      {Method::Get, std::nullopt, {{"Accept", "application/vnd.github+json"}}, {"Host", "Accept"}},
      {Method::Post, "{}", {{"Content-Type", "application/json"}}, {"Host", "Accept", "Content-Type", "Content-Length"}},
      {Method::Post, "a=b", {}, {"Host", "Accept", "Content-Length"}},  // no form type of libcurl's
      {Method::Patch, "{\"x\":1}", {}, {"Host", "Accept", "Content-Length"}},
      {Method::Put, large, {{"Content-Type", "application/json"}}, {"Host", "Accept", "Content-Type", "Content-Length"}},
      {Method::Delete, std::nullopt, {}, {"Host", "Accept"}},
      {Method::Delete, "{\"access_token\":\"t\"}", {}, {"Host", "Accept", "Content-Length"}},
      {Method::Mkcol, std::nullopt, {}, {"Host", "Accept"}},
      {Method::Propfind, std::nullopt, {{"Depth", "0"}}, {"Host", "Accept", "Depth"}},
  };
  // One client serves all the cases, so anything left over from a request would show in the next:
  // the DELETE without a body comes right after a PUT of 10 MiB.
  Client c = client();
  for (const Case& k : cases) {
    // Emptied for each case, so that the single entry expected below is this request and a
    // repeated one would be noticed.
    server.clear_log();
    const auto got = c.send({.method = k.method, .url = server.url("/x?a=1"), .headers = k.headers, .body = k.body,
                             .limits = {.total = std::chrono::seconds(30), .max_body = 1 << 20}});
    const std::string what(method_name(k.method));
    ASSERT_TRUE(got) << what << ": " << got.error().message;
    EXPECT_EQ(got->status, 201) << what;
    EXPECT_EQ(got->body, "done") << what;
    const auto log = server.log();
    ASSERT_EQ(log.size(), 1u) << what;
    const HttpRequest& seen = log[0];
    EXPECT_EQ(seen.method, what);
    EXPECT_EQ(seen.target, "/x?a=1") << what;
    EXPECT_EQ(seen.body, k.body.value_or("")) << what;
    auto names = header_names(seen);
    auto expected = k.expected;
    // Both lists are sorted, so the order of the headers does not count. A header sent twice or
    // added unasked still makes the lists differ.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << what;
    for (const Header& h : k.headers) EXPECT_EQ(seen.header(h.name), h.value) << what << " " << h.name;
  }
}

TEST(HttpClientTest, StallsEndAtTheLimitAndNoErrorTextCarriesTheAddress) {
  LoopbackServer server;
  // The gate stays closed while the two requests below wait, so neither can end by getting its
  // reply.
  auto never = std::make_shared<Gate>();
  server.serve("/gists", {.body = "late", .hold = never});
  const std::string secret = "s3cr3t-token";
  const std::string held = server.url("/gists?access_token=" + secret + "&page=1");
  Client c = client();

  const auto total = c.send({.url = held, .limits = {.total = std::chrono::seconds(1), .max_body = 100}});
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().kind, Error::Kind::TimedOut) << total.error().message;
  // No total is set here: the stall limit alone has to end a transfer on which nothing arrives,
  // and it is enough for the request to be accepted.
  const auto stalled =
      c.send({.url = held, .limits = {.connect = std::chrono::seconds(5), .stall = std::chrono::seconds(1), .max_body = 100}});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, Error::Kind::TimedOut) << stalled.error().message;

  // Nothing listens on port 1; a port out of range; a host that cannot exist.
  std::vector<Error> errors = {total.error(), stalled.error()};
  // Three failures at different stages: a refused connection, an address that cannot be used, and
  // a name that cannot be resolved. Names under `.invalid` are reserved and do not exist.
  for (const std::string& url :
       {"http://127.0.0.1:1/gists?access_token=" + secret, "http://127.0.0.1:99999/gists?access_token=" + secret,
        "http://no-such-host.invalid/gists?access_token=" + secret}) {
    const auto got = c.send({.url = url, .limits = {.total = std::chrono::seconds(1), .max_body = 100}});
    ASSERT_FALSE(got) << url;
    errors.push_back(got.error());
  }
  for (const Error& e : errors) {
    // Leaving the address out may not leave the text empty; neither the token nor the path may
    // appear in it.
    EXPECT_FALSE(e.message.empty());
    EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
    EXPECT_EQ(e.message.find("/gists"), std::string::npos) << e.message;
  }
  never->release();
}

TEST(HttpClientTest, ReplyBodiesAreCapped) {
  LoopbackServer server;
  // The cap is inclusive: with a limit of 100, a body of 100 bytes passes and one of 101 does not.
  server.serve("/fits", {.body = std::string(100, 'x')});
  // Only four bytes would come, but the reply announces 101, so the announced length alone must be
  // enough to refuse it.
  server.serve("/declared", {.body = "tiny", .content_length = 101});
  // Without a declared length the excess shows only while the bytes are counted as they arrive.
  server.serve("/undeclared", {.body = std::string(101, 'x'), .send_length = false});
  Client c = client();
  const Limits cap{.total = std::chrono::seconds(10), .max_body = 100};
  const auto fits = c.send({.url = server.url("/fits"), .limits = cap});
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->body.size(), 100u);
  for (const char* path : {"/declared", "/undeclared"}) {
    const auto got = c.send({.url = server.url(path), .limits = cap});
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind, Error::Kind::TooLarge) << path << ": " << got.error().message;
  }
}

TEST(HttpClientTest, SameOriginRedirectsKeepTheMethodOthersAreAnsweredAsTheyAre) {
  LoopbackServer server;
  LoopbackServer elsewhere;
  // The first step gives a relative location and the second a full address on the same server. A
  // request to /moved therefore makes three: /moved, /via and /target.
  server.serve("/moved", {.status = 301, .location = "/via"});
  server.serve("/via", {.status = 307, .location = server.url("/target")});
  server.serve("/target", {.body = "here"});
  server.serve("/away", {.status = 302, .body = "gone", .location = elsewhere.url("/target")});
  server.serve("/to-file", {.status = 302, .location = "file:///etc/hostname"});
  server.serve("/loop", {.status = 302, .location = "/loop"});
  elsewhere.serve("/target", {.body = "stolen"});
  Client c = client();
  const std::vector<Header> auth = {{"Authorization", "Bearer secret"}};

  // PATCH with a body shows that the method, the body and the Authorization header are all
  // repeated at each step, for a 301 as well as for a 307.
  const auto followed =
      c.send({.method = Method::Patch, .url = server.url("/moved"), .headers = auth, .body = "{\"a\":1}", .limits = kQuick});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  const auto log = server.log();
  ASSERT_EQ(log.size(), 3u);
  for (const HttpRequest& r : log) {
    EXPECT_EQ(r.method, "PATCH") << r.path;
    EXPECT_EQ(r.body, "{\"a\":1}") << r.path;
    EXPECT_EQ(r.header("Authorization"), "Bearer secret") << r.path;
  }

  // The other server has the same host but another port, which makes it another origin. The
  // redirect is handed back as the answer, with its body and location, and the second server is
  // never asked, so it does not see the Authorization header.
  const auto away = c.send({.method = Method::Delete, .url = server.url("/away"), .headers = auth, .limits = kQuick});
  ASSERT_TRUE(away) << away.error().message;
  EXPECT_EQ(away->status, 302);
  EXPECT_EQ(away->body, "gone");
  EXPECT_EQ(away->header("location"), elsewhere.url("/target"));
  EXPECT_EQ(elsewhere.requests(), 0);

  const auto to_file = c.send({.url = server.url("/to-file"), .limits = kQuick});
  ASSERT_TRUE(to_file) << to_file.error().message;
  // A location with another scheme is likewise returned as a plain 302 and not opened.
  EXPECT_EQ(to_file->status, 302);

  // A redirect to itself stays within the origin and is followed, until the client gives up and
  // reports a transport error.
  const auto loop = c.send({.url = server.url("/loop"), .limits = kQuick});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, Error::Kind::Transport);

  server.clear_log();
  // With redirects turned off even one within the origin is returned as it is, and the server gets
  // a single request.
  const auto unfollowed = c.send({.url = server.url("/moved"), .limits = kQuick, .redirects = Redirects::None});
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed->status, 301);
  EXPECT_EQ(server.log().size(), 1u);
}

TEST(HttpClientTest, DownloadsFollowAnyHttpsHostWithoutCredentialsAndNeverPlainHttpOutsideLoopback) {
  LoopbackServer server;
  LoopbackServer mirror;
  server.serve("/release", {.status = 302, .location = mirror.url("/package")});
  server.serve("/to-file", {.status = 302, .location = "file:///etc/hostname"});
  mirror.serve("/package", {.body = "bytes"});
  Client c = client();
  // The test servers speak plain HTTP, which HttpsOnly rules out; `loopback_http` makes the
  // exception for them. The request is kept in a variable and changed for the later steps.
  Request download{.url = server.url("/release"),
                   .headers = {{"Authorization", "Bearer secret"}, {"User-Agent", "MirabelQuill/2.0"}},
                   .limits = kQuick,
                   .schemes = Schemes::HttpsOnly,
                   .loopback_http = true,
                   .redirects = Redirects::AnyHttpsHost};

  const auto got = c.send(download);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body, "bytes");
  ASSERT_EQ(mirror.log().size(), 1u);
  // On the way to another host the Authorization header is dropped while an ordinary one such as
  // User-Agent is kept.
  EXPECT_EQ(mirror.log()[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(mirror.log()[0].header("User-Agent"), "MirabelQuill/2.0");

  download.url = server.url("/to-file");
  const auto to_file = c.send(download);
  ASSERT_FALSE(to_file);
  // In this mode a redirect that may not be followed is an error, whereas the default mode returns
  // the 302 as an answer.
  EXPECT_EQ(to_file.error().kind, Error::Kind::Refused);

  server.clear_log();
  download.url = server.url("/release");
  // Without the exception the plain address itself is refused. The empty log shows that this
  // happens before anything is sent.
  download.loopback_http = false;
  const auto plain = c.send(download);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, Error::Kind::Refused);
  EXPECT_TRUE(server.log().empty());

  // These requests leave the scheme setting at its default, which refuses schemes other than the
  // web's too.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    const auto refused = c.send({.url = url, .limits = kQuick});
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().kind, Error::Kind::Refused) << url << ": " << refused.error().message;
  }
}

TEST(HttpClientTest, ASinkReceivesTheBodyAndCanStopIt) {
  LoopbackServer server;
  const std::string body(300000, 'z');
  server.serve("/with", {.body = body});
  server.serve("/without", {.body = body, .send_length = false});
  Client c = client();
  for (const char* path : {"/with", "/without"}) {
    std::string received;
    std::vector<std::optional<std::uint64_t>> declared;
    // The sink gets each piece together with the length the server declared, or no length when it
    // declared none. The number of pieces is not fixed, so they are joined and the lengths are
    // collected for a check afterwards.
    const auto got = c.send({.url = server.url(path),
                             .limits = {.total = std::chrono::seconds(10), .max_body = 1 << 20},
                             .on_body = [&](std::string_view piece, std::optional<std::uint64_t> length) {
                               received += piece;
                               declared.push_back(length);
                               return true;
                             }});
    ASSERT_TRUE(got) << path << ": " << got.error().message;
    // Pieces given to the sink are not also kept in the response.
    EXPECT_TRUE(got->body.empty()) << path;
    EXPECT_EQ(received, body) << path;
    for (const auto& length : declared) {
      EXPECT_EQ(length, std::string_view(path) == "/with" ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
    }
  }
  // A sink that returns false ends the transfer, and the caller gets an error of its own kind
  // instead of a shortened success.
  const auto stopped = c.send({.url = server.url("/with"), .limits = kQuick,
                               .on_body = [](std::string_view, std::optional<std::uint64_t>) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Error::Kind::Stopped);
}

// A streaming caller learns the status and headers before the first piece,
// and a failure in the body keeps them; one before any reply has none.
TEST(HttpClientTest, TheHeadComesBeforeTheBodyAndStaysWithABodyFailure) {
  LoopbackServer server;
  const std::vector<std::pair<std::string, std::string>> type = {{"Content-Type", "application/octet-stream"}};
  // The reply breaks off after 20000 of its 50000 bytes, so the failure comes when the status and
  // headers are already known.
  server.serve("/cut", {.body = std::string(50000, 'x'), .cut_after = 20000, .headers = type});
  server.serve("/whole", {.status = 203, .body = "abc", .headers = type});
  server.serve("/empty", {.body = ""});
  Client c = client();
  std::vector<std::string> events;
  Request request{.url = server.url("/whole"),
                  .limits = kQuick,
                  .on_body = [&](std::string_view, std::optional<std::uint64_t>) {
                    // Pieces in a row are noted as one, since how a body is split up can vary;
                    // only their place after the head matters.
                    if (events.empty() || events.back() != "piece") events.push_back("piece");
                    return true;
                  },
                  .on_head = [&](int status, const std::vector<Header>& headers) {
                    // Wrapped in a response without a body just to use its header lookup.
                    const Response head{status, headers, {}};
                    events.push_back(std::to_string(status) + " " + std::string(head.header("Content-Type").value_or("")));
                    return true;
                  }};

  ASSERT_TRUE(c.send(request));
  EXPECT_EQ(events, (std::vector<std::string>{"203 application/octet-stream", "piece"}));

  events.clear();
  request.url = server.url("/cut");
  const auto cut = c.send(request);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, Error::Kind::Transport);
  ASSERT_TRUE(cut.error().head);
  EXPECT_EQ(cut.error().head->status, 200);
  // Looked up in lower case although it was sent as Content-Type: header names match without
  // regard to case.
  EXPECT_EQ(cut.error().head->header("content-type"), "application/octet-stream");
  // Only the first event is checked, because it is not certain how much of the body is handed over
  // before the break.
  EXPECT_EQ(events.front(), "200 application/octet-stream");

  events.clear();
  request.url = server.url("/empty");
  ASSERT_TRUE(c.send(request));
  // A reply with an empty body calls neither function, so a caller cannot count on `on_head` for
  // each reply; the status is in the returned response.
  EXPECT_TRUE(events.empty());

  int received = 0;
  request.url = server.url("/whole");
  // Refusing the head stops the request before any of the body is handed over, which the counter
  // confirms.
  request.on_head = [](int, const std::vector<Header>&) { return false; };
  request.on_body = [&](std::string_view, std::optional<std::uint64_t>) { return ++received, true; };
  const auto stopped = c.send(request);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Error::Kind::Stopped);
  EXPECT_EQ(received, 0);

  // Starts a server just to learn a port and lets it go, so that nothing should be listening
  // there. The connection fails before any reply and the error has no head.
  const std::uint16_t closed_port = [] {
    LoopbackServer gone;
    return gone.port();
  }();
  const auto refused = c.send({.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/", .limits = kQuick});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().head);
}

TEST(ReasonPhraseTest, RegisteredCodesHaveTheirPhrases) {
  // Codes without a registered phrase, such as 599 and 0, give an empty text.
  const std::pair<int, std::string_view> cases[] = {{200, "OK"},          {301, "Moved Permanently"},
                                                     {404, "Not Found"},   {429, "Too Many Requests"},
                                                     {500, "Internal Server Error"}, {599, ""}, {0, ""}};
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST(HttpClientTest, RefusesHeadersThatWouldSplitTheRequestAndRequestsWithoutATimeLimit) {
  LoopbackServer server;
  Client c = client();
  // Line breaks would let a value or a name start a header of its own. The second value is built
  // with its length of 3 because a plain literal would end at the zero byte. An empty name is
  // refused as well.
  for (const Header& h : std::vector<Header>{{"Authorization", "Bearer a\r\nX-Evil: 1"},
                                             {"X-A", std::string("a\0b", 3)},
                                             {"X\nB", "v"},
                                             {"", "v"}}) {
    const auto got = c.send({.url = server.url("/"), .headers = {h}, .limits = kQuick});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, Error::Kind::Refused);
  }
  // Neither a total nor a stall limit is given, so the request could wait without end and is
  // refused.
  const auto unlimited = c.send({.url = server.url("/"), .limits = {.max_body = 10}});
  ASSERT_FALSE(unlimited);
  EXPECT_EQ(unlimited.error().kind, Error::Kind::Refused);
  // Counted over all the requests above: none of them reached the server.
  EXPECT_EQ(server.requests(), 0);
}

TEST(PercentEncodeTest, KeepsOnlyLettersDigitsAndThreeMarks) {
  EXPECT_EQ(percent_encode("0a1B-_~"), "0a1B-_~");
  // The dot is encoded too, so a text with `../` stays one path segment and cannot climb out of
  // its folder.
  EXPECT_EQ(percent_encode("../user"), "%2E%2E%2Fuser");
  // A space becomes %20 and not a plus, and a real plus becomes %2B, so the two cannot be
  // confused.
  EXPECT_EQ(percent_encode("a b&c=d?e#f+%"), "a%20b%26c%3Dd%3Fe%23f%2B%25");
  // Encoding works on bytes: this letter is two bytes in UTF-8 and gives two groups.
  EXPECT_EQ(percent_encode("é"), "%C3%A9");
}

}  // namespace
}  // namespace mq::net
