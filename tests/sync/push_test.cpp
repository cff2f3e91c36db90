// The push: which snippets go up, what their gists hold, what is written
// back, and the report; the same cases for both services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "base/log.hpp"
#include "db/library_writes.hpp"
#include "records/kit.hpp"
#include "support/gist_fake.hpp"
#include "sync/cloud.hpp"
#include "sync/gist.hpp"
#include "sync/machine.hpp"

namespace mq::sync {
namespace {

using mq::testing::GistFake;
using testing::Machine;
using Flavor = GistFake::Flavor;

// Ties the name that goes into the config to the fake service whose gists a test reads back. The
// two must mean the same service: the push follows the name and the assertions follow the flavor.
struct Account {
  std::string name;
  Flavor flavor;
};
const Account kAccounts[] = {{"github", Flavor::GitHub}, {"gitee", Flavor::Gitee}};
// GoogleTest finds this by the parameter's type and prints the name in failure messages; without
// it the struct would show as raw bytes.
void PrintTo(const Account& account, std::ostream* os) { *os << account.name; }

class PushTest : public ::testing::TestWithParam<Account> {
 protected:
  Flavor flavor() const { return GetParam().flavor; }
  SyncResult<records::CloudSyncReport> push() { return push_to_cloud(machine.db(), testing::endpoints_of(fake)); }
  // Stores the snippet as given (flag, gid) under its own key.
  void put(const records::Snippet& s) { ASSERT_TRUE(machine.db().put_raw(s.key, records::write_json(s)).has_value()); }

  // Must stand before the machine: members are built in declaration order, and the machine signs
  // in with this fake's token.
  GistFake fake;
  Machine machine{GetParam().name, fake.token()};
};

// Covers a nested and a root snippet together, then pushes again to show that the first push left
// nothing pending.
TEST_P(PushTest, NewSnippetsBecomeGistsWithTheirGroupPathAndFileSettings) {
  const std::string b = machine.add_group(machine.root(), "B");
  const std::string a = machine.add_group(b, "A");
  // The group chain is root, B, A, so the expected tag is "B/A". One file is empty on purpose: it
  // has to arrive in the gist as a single space.
  const std::string nested = machine.add_snippet(a, "nested", {{"x.txt", "ex"}, {"empty.txt", ""}});
  const std::string top = machine.add_snippet(machine.root(), "top", {{"t.sh", "echo"}});

  auto report = push();
  ASSERT_TRUE(report.has_value()) << report.error().to_string();
  EXPECT_EQ(report->message, "Push completed: 2 created, 0 updated, 0 deleted, 0 failed");
  EXPECT_TRUE(report->success);
  EXPECT_EQ(report->action, "push");

  for (const std::string& key : {nested, top}) {
    const records::Snippet s = machine.snippet(key);
    EXPECT_EQ(s.flag, records::kSnippetSynced);
    ASSERT_TRUE(s.gid.has_value());
    const auto gist = fake.gist(flavor(), *s.gid).value();
    if (key == nested) {
      // The gist description packs three things: the snippet's own description, the separator |-|,
      // and JSON with the settings by file name and the group path. The files stand in name order,
      // so empty.txt comes before x.txt. The comparison is exact, so a changed key order fails
      // here. A snippet right under the root has the tag "".
      EXPECT_EQ(gist.description,
                R"(nested|-|{"files":{"empty.txt":{"env":"plain","abbr":";empty.txt"},"x.txt":{"env":"plain","abbr":";x.txt"}},"tag":"B/A"})");
      EXPECT_EQ(gist.files, (std::map<std::string, std::string>{{"empty.txt", " "}, {"x.txt", "ex"}}));
    } else {
      EXPECT_EQ(gist.description, R"(top|-|{"files":{"t.sh":{"env":"plain","abbr":";t.sh"}},"tag":""})");
    }
  }

  // The log is emptied first so that the two creations above don't count. With both snippets
  // synced, the second push reports four zeros and writes nothing.
  fake.clear_log();
  report = push();
  EXPECT_EQ(report->message, "Push completed: 0 created, 0 updated, 0 deleted, 0 failed");
  EXPECT_TRUE(report->success);
  EXPECT_EQ(fake.writes(), 0);
}

// Puts a snippet of each kind into one push, so the counts also show that the two failures did not
// keep the others from being handled.
TEST_P(PushTest, EachPendingStateHasItsOutcomeAndOneFailureStopsNoOther) {
  const std::string off = machine.add_group(machine.root(), "Off");
  ASSERT_TRUE(machine.db().update_group_sync_enabled(off, false).has_value());
  const std::string held_back = machine.add_snippet(off, "held back", {{"h", "1"}});
  const std::string orphan = machine.add_snippet(machine.root(), "orphan", {{"o", "1"}});
  {
    // Points the snippet at a group that does not exist. The record is written raw, and the push
    // still creates its gist.
    records::Snippet s = machine.snippet(orphan);
    s.super_key = "group_id_gone";
    put(s);
  }
  // The gist starts with "1" while the local file holds "2", so the check of its files below tells
  // a real update from a mere change of flag.
  const std::string remote = fake.add_gist(flavor(), "d", {{"f", "1"}});
  const std::string changed = machine.add_snippet(machine.root(), "changed", {{"f", "2"}});
  const std::string no_gid = machine.add_snippet(machine.root(), "no gid", {{"f", "3"}});
  const std::string vanished = machine.add_snippet(machine.root(), "vanished", {{"f", "4"}});
  // The second file is deleted before the push, so that removing the snippet has to take an
  // already deleted file record along with the live one.
  const std::string gone = machine.add_snippet(machine.root(), "gone", {{"f", "5"}, {"g", "deleted earlier"}});
  machine.delete_file(gone, "g");
  const std::string unsent = machine.add_snippet(machine.root(), "unsent", {{"f", "6"}});
  const std::string fileless = machine.add_snippet(machine.root(), "fileless", {});
  // Runs after the files are made and deleted, because those operations go through the store and
  // can touch the flag themselves. It keeps the rest of the record and replaces flag and gid.
  auto set = [&](const std::string& key, std::int32_t flag, std::optional<std::string> gid) {
    records::Snippet s = machine.snippet(key);
    s.flag = flag;
    s.gid = std::move(gid);
    put(s);
  };
  set(changed, records::kSnippetChanged, remote);
  set(no_gid, records::kSnippetChanged, std::nullopt);
  set(vanished, records::kSnippetChanged, "missing-gist");
  set(gone, records::kSnippetDeleted, "missing-gist");
  set(unsent, records::kSnippetDeleted, std::nullopt);
  fake.clear_log();

  base::log::ScopedCapture capture;
  auto report = push();
  ASSERT_TRUE(report.has_value());
  // orphan: created; changed: updated; gone, unsent: deleted; no gid,
  // vanished: failed; held back: never sent; fileless: skipped.
  EXPECT_EQ(report->message, "Push completed: 1 created, 1 updated, 2 deleted, 2 failed");
  // Single failures land in the report, not in the error: the result has a value, yet success is
  // false because two snippets failed.
  EXPECT_FALSE(report->success);
  EXPECT_EQ(machine.snippet(held_back).flag, records::kSnippetNew);
  EXPECT_EQ(machine.snippet(fileless).flag, records::kSnippetNew);
  EXPECT_TRUE(machine.snippet(orphan).gid.has_value());
  EXPECT_EQ(machine.snippet(changed).flag, records::kSnippetSynced);
  EXPECT_EQ(fake.gist(flavor(), remote)->files, (std::map<std::string, std::string>{{"f", "2"}}));
  // A failed update keeps its flag, so the snippet is still pending for the next push.
  EXPECT_EQ(machine.snippet(no_gid).flag, records::kSnippetChanged);
  EXPECT_EQ(machine.snippet(vanished).flag, records::kSnippetChanged);
  // The fake has no gist under this id, yet the snippet counts as deleted and its record goes: a
  // gist that is already absent is the wanted end state.
  EXPECT_FALSE(machine.db().get_snippet_raw(gone).value().has_value());
  // Looks through the file records of the whole store rather than the snippet's list, since the
  // snippet is gone and a leftover record would be reachable only this way.
  const std::vector<std::string> file_keys = machine.db().scan_keys("file_id_", 1000).value();
  for (const std::string& file_key : file_keys) {
    EXPECT_NE(machine.db().get_file(file_key).value()->super_key, gone) << "a file of a removed snippet stays";
  }
  EXPECT_FALSE(machine.db().get_snippet_raw(unsent).value().has_value());
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Error, "[CloudSync] Failed to update gist for " + no_gid +
                                                                   ": Sync error: Snippet has no gid for update"));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Error,
                                      "[CloudSync] Failed to update gist for " + vanished + ": Remote file not found"));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Warn,
                                      "[CloudSync] Skipping snippet " + fileless + " with no files"));
  int deletes = 0;
  // Adds 1 for each DELETE in the log. Two snippets count as deleted but only the one with a gid
  // has a gist to ask for.
  for (const auto& r : fake.log()) deletes += r.method == "DELETE";
  EXPECT_EQ(deletes, 1);  // the snippet without a gist sends nothing
}

TEST_P(PushTest, ARejectedTokenFailsEverySnippetAndThePushStillReports) {
  machine.add_snippet(machine.root(), "one", {{"a", "1"}});
  machine.add_snippet(machine.root(), "two", {{"b", "2"}});
  // Signs in under the same account name, so user id and root group stay the same and both
  // snippets remain in the library being pushed; only the token changes.
  machine.sign_in(GetParam().name, "revoked");
  auto report = push();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->message, "Push completed: 0 created, 0 updated, 0 deleted, 2 failed");
  // One request for each snippet: the first refusal neither ends the push nor leads to a second
  // try.
  EXPECT_EQ(fake.log().size(), 2u);
}

TEST_P(PushTest, AnEditWhileTheRequestRunsStaysPending) {
  const std::string key = machine.add_snippet(machine.root(), "s", {{"a", "1"}});
  // The order matters. The first round creates the gist, and the edit made meanwhile leaves the
  // snippet changed with a gid, which is what makes the second round send a PATCH.
  for (const std::string method : {"POST", "PATCH"}) {
    auto gate = std::make_shared<mq::testing::Gate>();
    fake.script({.method = method, .hold = gate});
    // The push needs its own thread, as the held request would otherwise block the edit below.
    // Waiting for the arrival makes sure that the request is under way before the content changes.
    auto running = std::async(std::launch::async, [&] { return push(); });
    ASSERT_TRUE(gate->wait_arrived());
    machine.edit_content(key, "a", std::string("edited during ") + method);
    gate->release();
    ASSERT_TRUE(running.get().has_value());
    const records::Snippet s = machine.snippet(key);
    EXPECT_EQ(s.flag, records::kSnippetChanged) << method;
    // The gid has to be stored even though the flag stays changed. Without it the next push could
    // not update, and the single gist expected at the end would not hold.
    EXPECT_TRUE(s.gid.has_value()) << method;
  }
  ASSERT_EQ(push()->message, "Push completed: 0 created, 1 updated, 0 deleted, 0 failed");
  EXPECT_EQ(fake.gists(flavor()).size(), 1u);
  EXPECT_EQ(fake.gists(flavor()).front().files.at("a"), "edited during PATCH");
  EXPECT_EQ(machine.snippet(key).flag, records::kSnippetSynced);
}

TEST_P(PushTest, TheAccountIsReadExactly) {
  base::log::ScopedCapture capture;
  machine.sign_in("local", std::nullopt);
  // The refusal comes after the starting line of a push is logged, whereas a full sync refuses
  // this account before logging its own.
  EXPECT_EQ(push().error().to_string(), "Invalid account type: local account doesn't support cloud sync");
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "[CloudSync] Starting push to local..."));
  EXPECT_EQ(full_sync(machine.db(), testing::endpoints_of(fake)).error().to_string(),
            "Invalid account type: local account doesn't support cloud sync");
  EXPECT_FALSE(capture.sink().contains(base::log::Level::Info,
                                       "[CloudSync] Starting full sync (push first, then pull)..."));
  // Account names are compared with their case. This sign-in stores no token either, as the name
  // matches neither service, so the error also shows that the type is checked before the token.
  machine.sign_in(GetParam().name == "github" ? "GitHub" : "Gitee", fake.token());
  EXPECT_THAT(push().error().to_string(), ::testing::StartsWith("Invalid account type: Git"));
  machine.sign_in(GetParam().name, std::nullopt);
  EXPECT_EQ(push().error().to_string(), "Sync not configured");
  EXPECT_EQ(full_sync(machine.db(), testing::endpoints_of(fake)).error().to_string(), "Sync not configured");
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info,
                                      "[CloudSync] Starting full sync (push first, then pull)..."));
  // Every refusal above happens before a request goes out.
  EXPECT_TRUE(fake.log().empty());
}

// Runs each case once per service and ends its name with the account's name, such as /github.
INSTANTIATE_TEST_SUITE_P(BothServices, PushTest, ::testing::ValuesIn(kAccounts),
                         [](const auto& info) { return info.param.name; });

TEST(PushPiecesTest, UpdateFilesSendLiveFilesAndRemoveOnlyNamesNoLiveFileBears) {
  std::vector<records::File> live(2);
  live[0].filename = "a";
  live[0].content = "";
  live[1].filename = "b";
  live[1].content = "new b";
  // The name b is both live and deleted, as after deleting a file and making it again. The live
  // file wins and its content is sent; only c becomes a removal, shown by the empty optional. The
  // empty content of a goes out as a space.
  const std::vector<std::string> deleted = {"b", "c"};
  EXPECT_EQ(gist::build_update_files(live, deleted),
            (FileMap{{"a", " "}, {"b", "new b"}, {"c", std::nullopt}}));
}

}  // namespace
}  // namespace mq::sync
