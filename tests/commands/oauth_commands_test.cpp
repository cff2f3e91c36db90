// The code exchange commands: the token stored and answered, a failure
// storing nothing, a store that refuses the token.
#include <gtest/gtest.h>

#include "commands/oauth.hpp"
#include "db/library_fixture.hpp"
#include "support/command_args.hpp"
#include "support/loopback_server.hpp"

namespace mq::commands {
namespace {

using namespace std::chrono_literals;
using testing::args;

class OAuthCommandsTest : public db::testing::LibraryTest<db::testing::MemoryStore> {
 protected:
  // Both services point at the one local server. The limit of 5 seconds keeps a request that gets
  // no answer from holding up the test run.
  oauth::OAuthSettings settings() const {
    return {.client = {}, .github_web_base = server.url(""), .gitee_web_base = server.url(""), .request_limit = 5s};
  }
  // The first path is the one GitHub's exchange asks for, the second Gitee's. A later call changes
  // the answer for both.
  void answer(const std::string& body) {
    server.serve("/login/oauth/access_token", {.body = body});
    server.serve("/oauth/token", {.body = body});
  }
  // Folds success and failure into one string, so a comparison that fails prints the error text as
  // well.
  static std::string text(const CommandResult& r) { return r ? *r : "error: " + r.error(); }

  mq::testing::LoopbackServer server;
};

TEST_F(OAuthCommandsTest, StoresTheTokenOrKeepsTheEarlierOne) {
  answer(R"({"access_token": "new-token"})");
  EXPECT_EQ(text(exchange_github_code(*db, settings(), args(R"({"code": "c"})"))), R"("new-token")");
  EXPECT_EQ(text(exchange_gitee_code(*db, settings(), args(R"({"code": "c"})"))), R"("new-token")");
  auto config = db->get_config().value();
  EXPECT_EQ(config.github_token, "new-token");
  EXPECT_EQ(config.gitee_token, "new-token");

  // Both tokens are stored by now. The refusal is worded per service: Gitee's text adds a
  // description, with "Unknown error" when the answer holds none.
  answer(R"({"error": "bad_verification_code"})");
  EXPECT_EQ(text(exchange_github_code(*db, settings(), args(R"({"code": "c"})"))),
            R"(error: OAuth error: "bad_verification_code")");
  EXPECT_EQ(text(exchange_gitee_code(*db, settings(), args(R"({"code": "c"})"))),
            R"(error: OAuth error: "bad_verification_code" - Unknown error)");
  // Read again from the database, since the earlier copy could not show a token that was cleared
  // or overwritten.
  config = db->get_config().value();
  EXPECT_EQ(config.github_token, "new-token");
  EXPECT_EQ(config.gitee_token, "new-token");
}

TEST_F(OAuthCommandsTest, ATokenThatCannotBeStoredIsNotAnswered) {
  answer(R"({"access_token": "new-token"})");
  // The exchange itself succeeds here and the write fails, so the reply must be the store's error
  // and not the new token.
  faults->fail_insert = true;
  EXPECT_EQ(text(exchange_github_code(*db, settings(), args(R"({"code": "c"})"))),
            "error: " + db::testing::kInjectedText);
}

}  // namespace
}  // namespace mq::commands
