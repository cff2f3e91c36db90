// The code exchange of both providers against token endpoints on loopback.
#include "oauth/exchange.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "support/loopback_server.hpp"

namespace mq::oauth {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;

// Runs the GitHub and Gitee code exchanges over real HTTP and compares what they return, send and
// log. The fixture aims both providers at one server, so only the path tells them apart. A test
// first installs a reply, then calls the exchanges, then reads the result as text or the server's
// log of requests. The percent encoder that the form bodies depend on is checked on its own at the
// end.
constexpr const char* kGithubPath = "/login/oauth/access_token";
constexpr const char* kGiteePath = "/oauth/token";

class ExchangeTest : public ::testing::Test {
 protected:
  // The redirect address carries `?`, `=`, `&` and a space, so a missing escape shows up in
  // Gitee's form body. The one-second limit keeps the test with the held replies short.
  OAuthSettings settings() const {
    return {.client = {.github_client_id = "0123456789abcdef0123",
                       .github_client_secret = "github-secret",
                       .gitee_client_id = "gitee-id",
                       .gitee_client_secret = "gitee-secret",
                       .gitee_redirect_uri = "https://example.test/cb?x=1&y= z"},
            .github_web_base = server_.url(""),
            .gitee_web_base = server_.url(""),
            .request_limit = 1s};
  }
  // Both endpoints answer `body` with `status`.
  void answer(std::string body, int status = 200) {
    // This copy has to come before the move in the next statement; the other way round, GitHub's
    // path would serve a moved-from string.
    server_.serve(kGithubPath, {.status = status, .body = body});
    server_.serve(kGiteePath, {.status = status, .body = std::move(body)});
  }
  // The prefix keeps a token and an error with the same wording apart, so one string comparison
  // checks both outcome and text.
  static std::string text(const TokenResult& r) { return r ? "token: " + *r : "error: " + r.error(); }

  // GoogleTest builds a new fixture for each test, so the request log starts empty and can be
  // indexed from 0.
  testing::LoopbackServer server_;
};

TEST_F(ExchangeTest, SendsTheFormAndAnswersTheToken) {
  // Has to exist before the exchanges run, or their log lines would be missed.
  base::log::ScopedCapture capture;
  answer(R"({"access_token": "tok-1", "refresh_token": "ref-1", "scope": "gist", "token_type": "bearer"})");
  EXPECT_EQ(text(exchange_github_token(settings(), "abc+/=1")), "token: tok-1");
  EXPECT_EQ(text(exchange_gitee_token(settings(), "abc+/=1")), "token: tok-1");

  const auto log = server_.log();
  // Stops the test before the indexing below could run past the end. Two entries also mean one
  // request per exchange, GitHub's first because the calls run one after the other.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].body, "client_id=0123456789abcdef0123&client_secret=github-secret&code=abc%2B%2F%3D1");
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  EXPECT_EQ(log[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[1].path, kGiteePath);
  // The redirect address must stay a single field: `?x=1&y= z` becomes `%3Fx%3D1%26y%3D%20z`,
  // where a raw `&` would start a new field called `y`.
  EXPECT_EQ(log[1].body,
            "grant_type=authorization_code&client_id=gitee-id&client_secret=gitee-secret&code=abc%2B%2F%3D1"
            "&redirect_uri=https%3A%2F%2Fexample.test%2Fcb%3Fx%3D1%26y%3D%20z");
  EXPECT_EQ(log[1].header("Content-Type"), "application/x-www-form-urlencoded");

  // Of the four fields in the reply, only `scope` and `token_type` may reach the log; both tokens
  // are dropped.
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info,
                                      R"([OAuth] GitHub token response: {"scope":"gist","token_type":"bearer"})"));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info,
                                      R"([OAuth] Gitee token response: {"scope":"gist","token_type":"bearer"})"));
  for (const auto& line : capture.sink().lines()) {
    for (const char* secret : {"tok-1", "ref-1", "github-secret", "gitee-secret", "abc+"}) {
      EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
    }
  }
}

TEST_F(ExchangeTest, AnswersWithoutATokenFailWithTheirTexts) {
  struct Case {
    const char* body;
    int status;
    const char* github;
    const char* gitee;
  };
  // The error value appears as JSON, so strings keep their quotes and null does not become text.
  // An `error` key wins even when it is null or a token stands beside it. Gitee adds the
  // description, or "Unknown error" when that is absent or not a string, such as 5. A token must
  // be a string inside an object, so 12 and the array both fail.
  const Case cases[] = {
      {R"({"error": "bad_verification_code", "error_description": "The code is wrong"})", 200,
       R"(error: OAuth error: "bad_verification_code")", R"(error: OAuth error: "bad_verification_code" - The code is wrong)"},
      {R"({"error": "invalid_grant"})", 400, R"(error: OAuth error: "invalid_grant")",
       R"(error: OAuth error: "invalid_grant" - Unknown error)"},
      {R"({"error": null, "error_description": 5})", 200, "error: OAuth error: null",
       "error: OAuth error: null - Unknown error"},
      {R"({"error": "e", "access_token": "tok"})", 200, R"(error: OAuth error: "e")",
       R"(error: OAuth error: "e" - Unknown error)"},
      {R"({"access_token": 12})", 200, "error: No access_token in response", "error: No access_token in response"},
      {R"(["access_token"])", 200, "error: No access_token in response", "error: No access_token in response"},
      {R"({"token_type": "bearer"})", 200, "error: No access_token in response",
       "error: No access_token in response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    answer(c.body, c.status);
    EXPECT_EQ(text(exchange_github_token(settings(), "c")), c.github);
    EXPECT_EQ(text(exchange_gitee_token(settings(), "c")), c.gitee);
  }
}

TEST_F(ExchangeTest, AnHtmlPageIsNotParsed) {
  // With status 502 the expected failure is still the parse error, so the status alone does not
  // decide the outcome.
  answer("<html><body>502 Bad Gateway</body></html>", 502);
  for (const auto& result : {exchange_github_token(settings(), "c"), exchange_gitee_token(settings(), "c")}) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to parse response: ")) << result.error();
  }
}

TEST_F(ExchangeTest, NoAnswerWithinTheLimitFailsTheRequest) {
  // Both replies wait on this one gate, so neither exchange can get its token before the limit
  // runs out.
  auto gate = std::make_shared<testing::Gate>();
  server_.serve(kGithubPath, {.body = R"({"access_token": "late"})", .hold = gate});
  server_.serve(kGiteePath, {.body = R"({"access_token": "late"})", .hold = gate});
  for (const auto& result : {exchange_github_token(settings(), "c"), exchange_gitee_token(settings(), "c")}) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Request failed: ")) << result.error();
  }
  // Both exchanges finished while the loop's list was built, so opening the gate here cannot turn
  // either into a success.
  gate->release();
}

TEST_F(ExchangeTest, NoServerFailsTheRequest) {
  OAuthSettings nowhere = settings();
  // Replaces only GitHub's base with a port where no server is expected, so the connection itself
  // fails instead of timing out.
  nowhere.github_web_base = "http://127.0.0.1:1";
  const auto result = exchange_github_token(nowhere, "c");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Request failed: ")) << result.error();
}

TEST(PercentEncodeTest, KeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(percent_encode_unreserved("AZaz09-._~"), "AZaz09-._~");
  // Encoding works byte by byte: the two UTF-8 bytes of é become `%C3%A9`, and a space becomes
  // `%20`, not `+`.
  EXPECT_EQ(percent_encode_unreserved("https://a.b/c?d=e f&g\xC3\xA9"), "https%3A%2F%2Fa.b%2Fc%3Fd%3De%20f%26g%C3%A9");
}

}  // namespace
}  // namespace mq::oauth
