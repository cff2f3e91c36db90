// The gist sync commands' answers against the fake, and a command push
// beside a tray push while the first create is held: one gist per snippet.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "commands/sync.hpp"
#include "records/command_args.hpp"
#include "support/gist_fake.hpp"
#include "sync/cloud.hpp"
#include "sync/machine.hpp"

namespace mq::commands {
namespace {

using mq::testing::GistFake;
using sync::testing::Machine;

const records::CommandArgs kNoArgs(records::Value::object());

// Gives a reply or an error as one string, so a table can hold either kind of result.
std::string outcome(const CommandResult& result) { return result ? *result : "error: " + result.error(); }

TEST(SyncCommandsTest, TheAccountCommandsAnswerTrueFalseOrTheErrorText) {
  GistFake fake;
  const sync::Endpoints endpoints = sync::testing::endpoints_of(fake);
  // `connection` and `user` are the expected outcomes of the two commands for the same account and
  // token.
  struct Case {
    std::string account;
    std::optional<std::string> token;
    std::string connection;
    std::string user;
  };
  const std::string user = R"({"login":"fake-user","email":null,"avatar_url":"https://avatars.example/u.png"})";
  // The two commands differ on a rejected token: the connection test takes it as a plain "false",
  // while fetching the user is an error. A missing token or the local account is an error for
  // both, since there is nothing to test.
  const std::vector<Case> cases = {
      {"github", fake.token(), "true", user},
      {"gitee", fake.token(), "true", user},
      {"github", "revoked", "false", "error: Authentication failed"},
      {"gitee", std::nullopt, "error: Sync not configured", "error: Sync not configured"},
      {"local", std::nullopt, "error: Invalid account type: local account doesn't support cloud sync",
       "error: Invalid account type: local account doesn't support cloud sync"},
  };
  for (const Case& c : cases) {
    // A new machine per row, so no account or token carries over from the row before.
    Machine machine(c.account, c.token);
    EXPECT_EQ(outcome(test_cloud_connection(machine.db(), endpoints, kNoArgs)), c.connection) << c.account;
    EXPECT_EQ(outcome(get_cloud_user(machine.db(), endpoints, kNoArgs)), c.user) << c.account;
  }
}

TEST(SyncCommandsTest, PushPullAndSyncAnswerTheirReports) {
  GistFake fake;
  const sync::Endpoints endpoints = sync::testing::endpoints_of(fake);
  Machine machine("github", fake.token());
  machine.add_snippet(machine.root(), "s", {{"a", "1"}});
  const std::string push = outcome(cloud_push(machine.db(), endpoints, kNoArgs));
  // Just the start is compared, because the timestamp that follows changes from run to run.
  EXPECT_TRUE(push.starts_with(
      R"({"success":true,"action":"push","message":"Push completed: 1 created, 0 updated, 0 deleted, 0 failed","stats":{"created":1,"updated":0,"deleted":0,"failed":0},"timestamp":)"))
      << push;
  const std::string pull = outcome(cloud_pull(machine.db(), endpoints, kNoArgs));
  // The snippet has not changed since the push, yet the pull counts it as updated and not as
  // created, because it is already present on this machine.
  EXPECT_TRUE(pull.starts_with(
      R"({"success":true,"action":"pull","message":"Pull completed: 0 created, 1 updated, 0 failed","stats":{"created":0,"updated":1,"deleted":0,"failed":0},"timestamp":)"))
      << pull;
  const std::string full = outcome(cloud_sync(machine.db(), endpoints, kNoArgs));
  EXPECT_TRUE(full.starts_with(R"({"success":true,"action":"sync","message":"Sync completed: 0 created, 1 updated, 0 deleted, 0 failed")"))
      << full;
  // Signing in to the local account on the same machine shows that the check follows the current
  // account, not the one used for the earlier calls.
  machine.sign_in("local", std::nullopt);
  EXPECT_EQ(outcome(cloud_pull(machine.db(), endpoints, kNoArgs)),
            "error: Invalid account type: local account doesn't support cloud sync");
}

TEST(SyncCommandsConcurrencyTest, ACommandPushAndATrayPushMakeOneGistPerSnippet) {
  GistFake fake;
  const sync::Endpoints endpoints = sync::testing::endpoints_of(fake);
  Machine machine("github", fake.token());
  // Three snippets that were never pushed, so each push, if left to itself, would create three
  // gists.
  for (int i = 0; i < 3; ++i) machine.add_snippet(machine.root(), "s" + std::to_string(i), {{"a", "1"}});
  auto gate = std::make_shared<mq::testing::Gate>();
  // The fake holds a POST until the gate is released, which stops the first push in the middle of
  // creating a gist.
  fake.script({.method = "POST", .hold = gate});

  auto command = std::async(std::launch::async, [&] { return cloud_push(machine.db(), endpoints, kNoArgs); });
  // The second push must not start before this, or it might run first and the overlap would not be
  // tested.
  ASSERT_TRUE(gate->wait_arrived());
  // The tray's push item runs the same push on another worker.
  auto tray = std::async(std::launch::async, [&] { return sync::push_to_cloud(machine.db(), endpoints); });
  // Time for the tray's push to list the snippets, were nothing to stop it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Released after the pause, so the second push had its chance to see snippets not yet marked as
  // synced. Had it listed them then, it would have created them again.
  gate->release();
  ASSERT_TRUE(command.get().has_value());
  auto second = tray.get();
  ASSERT_TRUE(second.has_value());
  // The second push finds nothing left to do: it ran on the state the first one left and not
  // beside it.
  EXPECT_EQ(second->message, "Push completed: 0 created, 0 updated, 0 deleted, 0 failed");
  // Three snippets give three gists. Two pushes working from the same list could have made up to
  // six.
  EXPECT_EQ(fake.gists(GistFake::Flavor::GitHub).size(), 3u);
  for (const records::Snippet& s : machine.snippets()) EXPECT_EQ(s.flag, records::kSnippetSynced);
}

}  // namespace
}  // namespace mq::commands
