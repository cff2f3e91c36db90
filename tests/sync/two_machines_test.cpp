// Two stores signed in to one account of the fake, as two machines: what
// one pushes the other pulls, edits travel both ways, and repeated pushes
// and pulls settle (no request, every snippet synced). Then the pull's
// failures and the cases that used to lose or resurrect data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/log.hpp"
#include "support/gist_fake.hpp"
#include "sync/cloud.hpp"
#include "sync/machine.hpp"

namespace mq::sync {
namespace {

using mq::testing::GistFake;
using testing::Machine;
using Flavor = GistFake::Flavor;
using Contents = std::map<std::string, std::string>;

// Name and flavor must belong to the same service, since the machines sign in by the one and the
// tests inspect the fake by the other.
struct Account {
  std::string name;
  Flavor flavor;
};
const Account kAccounts[] = {{"github", Flavor::GitHub}, {"gitee", Flavor::Gitee}};
void PrintTo(const Account& account, std::ostream* os) { *os << account.name; }

// Both machines share one fake and one token but have separate stores, so whatever appears on the
// other machine has travelled through a gist.
class TwoMachinesTest : public ::testing::TestWithParam<Account> {
 protected:
  // A function that returns a value cannot use ASSERT, so a failed push is recorded and an empty
  // report returned; the caller's check of the message then fails too, and the test goes on.
  records::CloudSyncReport push(Machine& m) {
    auto report = push_to_cloud(m.db(), testing::endpoints_of(fake));
    EXPECT_TRUE(report.has_value()) << report.error().to_string();
    return report.value_or(records::CloudSyncReport{});
  }
  records::CloudSyncReport pull(Machine& m) {
    auto report = pull_from_cloud(m.db(), testing::endpoints_of(fake));
    EXPECT_TRUE(report.has_value()) << report.error().to_string();
    return report.value_or(records::CloudSyncReport{});
  }
  // The snippet of machine `m` that carries the gist of `key` on machine `a`.
  std::string twin(Machine& a, const std::string& key, Machine& m) {
    // Looks the snippet up by gid, the one thing both stores share about it. The snippet must have
    // been pushed from the first machine and pulled on the other, or one of the values is absent
    // and this throws.
    return m.snippet_with_gid(a.snippet(key).gid.value()).value().key;
  }
  Flavor flavor() const { return GetParam().flavor; }

  // Comes before the machines because both take their token from it while being built. The token
  // is a fixed text that the log check can search for.
  GistFake fake{"tok-secret-123"};
  Machine a{GetParam().name, fake.token()};
  Machine b{GetParam().name, fake.token()};
};

TEST_P(TwoMachinesTest, WhatOnePushesTheOtherPullsAndRepeatedRunsSettle) {
  // Starts before the first push, so that the search for secrets at the end covers the lines of
  // the whole test.
  base::log::ScopedCapture capture;
  const std::string work = a.add_group(a.root(), "Work");
  const std::string code = a.add_group(work, "Code");
  const std::string s1 = a.add_snippet(code, "tools", {{"a.txt", "alpha"}, {"b.sh", "echo b"}, {"c.txt", "see"},
                                                        {"d.txt", "dee"}});
  const std::string s2 = a.add_snippet(a.root(), "note", {{"n.txt", "note"}});
  EXPECT_EQ(push(a).message, "Push completed: 2 created, 0 updated, 0 deleted, 0 failed");

  EXPECT_EQ(pull(b).message, "Pull completed: 2 created, 0 updated, 0 failed");
  const std::string b1 = twin(a, s1, b);
  EXPECT_EQ(b.path_of(b1), "Work/Code");
  EXPECT_EQ(b.path_of(twin(a, s2, b)), "");
  EXPECT_EQ(b.contents(b1), a.contents(s1));
  EXPECT_EQ(b.files(b1).at("b.sh").env, "plain");
  EXPECT_EQ(b.files(b1).at("b.sh").abbr, ";b.sh");
  EXPECT_EQ(b.snippet(b1).description, "tools");

  b.edit_content(b1, "a.txt", "alpha from B");
  EXPECT_EQ(push(b).message, "Push completed: 0 created, 1 updated, 0 deleted, 0 failed");
  // Only one snippet was edited, yet two count as updated: a pull counts each listed gist that
  // already has a local snippet, changed or not.
  EXPECT_EQ(pull(a).message, "Pull completed: 0 created, 2 updated, 0 failed");
  EXPECT_EQ(a.contents(s1).at("a.txt"), "alpha from B");

  // Two deletions, an addition after them (which leaves them off the
  // snippet's list) and a rename.
  a.delete_file(s1, "a.txt");
  a.delete_file(s1, "b.sh");
  a.add_file(s1, "e.txt", "new e");
  a.rename(s1, "c.txt", "c2.txt");
  // Four edits on one snippet make one update. The rename has to remove the old name from the gist
  // as well, or c.txt would stay beside c2.txt in the comparison below.
  EXPECT_EQ(push(a).message, "Push completed: 0 created, 1 updated, 0 deleted, 0 failed");
  const Contents expected = {{"c2.txt", "see"}, {"d.txt", "dee"}, {"e.txt", "new e"}};
  EXPECT_EQ(fake.gist(flavor(), a.snippet(s1).gid.value())->files, expected);
  pull(b);
  EXPECT_EQ(b.contents(b1), expected);
  // Pulling its own push must not bring the deleted a.txt and b.sh back on the machine that
  // deleted them.
  pull(a);
  EXPECT_EQ(a.contents(s1), expected);

  // From here on nothing is edited. A pull that marked what it stores as changed would show up as
  // an update in that machine's push of the second round, and the two would keep sending each
  // other the same content.
  fake.clear_log();
  for (int round = 0; round < 2; ++round) {
    for (Machine* m : {&a, &b}) {
      EXPECT_EQ(push(*m).message, "Push completed: 0 created, 0 updated, 0 deleted, 0 failed");
      EXPECT_EQ(pull(*m).message, "Pull completed: 0 created, 2 updated, 0 failed");
    }
  }
  EXPECT_EQ(fake.writes(), 0);
  for (Machine* m : {&a, &b}) {
    for (const records::Snippet& s : m->snippets()) EXPECT_EQ(s.flag, records::kSnippetSynced) << s.key;
    EXPECT_EQ(m->contents(m == &a ? s1 : b1), expected);
  }

  // No secret in any line.
  for (const auto& line : capture.sink().lines()) {
    EXPECT_THAT(line.message, ::testing::Not(::testing::HasSubstr(fake.token()))) << line.message;
    EXPECT_THAT(line.message, ::testing::Not(::testing::HasSubstr("Bearer"))) << line.message;
  }
}

// After this the store knows x both as a deleted file and as a live one. If the push sent the
// removal, the new file would vanish from the gist and then, through the pulls, from both
// machines.
TEST_P(TwoMachinesTest, AFileDeletedAndMadeAgainStaysEverywhere) {
  const std::string s = a.add_snippet(a.root(), "s", {{"x", "1"}, {"y", "2"}});
  push(a);
  a.delete_file(s, "x");
  a.add_file(s, "x", "x again");
  push(a);
  EXPECT_EQ(fake.gist(flavor(), a.snippet(s).gid.value())->files, (Contents{{"x", "x again"}, {"y", "2"}}));
  pull(a);
  pull(b);
  EXPECT_EQ(a.contents(s), (Contents{{"x", "x again"}, {"y", "2"}}));
  EXPECT_EQ(b.contents(twin(a, s, b)), (Contents{{"x", "x again"}, {"y", "2"}}));
}

TEST_P(TwoMachinesTest, ADescriptionHoldingTheSeparatorReadsBack) {
  // The gist's description then holds the separator twice, as in: before |-| after|-|{...}.
  // Cutting at the first one would shorten the description and leave text that is not JSON; the
  // abbr check below shows that the settings were read as well.
  const std::string s = a.add_snippet(a.root(), "before |-| after", {{"x", "1"}});
  push(a);
  EXPECT_EQ(pull(b).message, "Pull completed: 1 created, 0 updated, 0 failed");
  EXPECT_EQ(b.snippet(twin(a, s, b)).description, "before |-| after");
  EXPECT_EQ(b.files(twin(a, s, b)).at("x").abbr, ";x");
}

TEST_P(TwoMachinesTest, AGistEmptiedOnTheServiceFailsAndWipesNothing) {
  const std::string s = a.add_snippet(a.root(), "s", {{"x", "1"}});
  push(a);
  // Empties the gist behind the machine's back. The pull has to count it as failed and keep the
  // local file, rather than take an empty gist as an order to delete everything.
  fake.set_files(flavor(), a.snippet(s).gid.value(), {});
  const records::CloudSyncReport report = pull(a);
  EXPECT_EQ(report.message, "Pull completed: 0 created, 0 updated, 1 failed");
  EXPECT_FALSE(report.success);
  EXPECT_EQ(a.contents(s), (Contents{{"x", "1"}}));
}

TEST_P(TwoMachinesTest, AnOddGistIdAddressesOnlyAGist) {
  const std::string s = a.add_snippet(a.root(), "s", {{"x", "1"}});
  records::Snippet stored = a.snippet(s);
  // As plain path text this id would lead from /gists/../user to /user. Encoded, with %2E for a
  // dot and %2F for the slash, it stays one segment under /gists/. No such gist exists, and the
  // delete still counts as done.
  stored.gid = "../user";
  stored.flag = records::kSnippetDeleted;
  ASSERT_TRUE(a.db().put_raw(s, records::write_json(stored)).has_value());
  EXPECT_EQ(push(a).message, "Push completed: 0 created, 0 updated, 1 deleted, 0 failed");
  ASSERT_EQ(fake.log().size(), 1u);
  EXPECT_THAT(fake.log()[0].path, ::testing::EndsWith("/gists/%2E%2E%2Fuser"));
}

TEST_P(TwoMachinesTest, EachAccountTypePushesOnlyItsOwnLibrary) {
  const std::string other = GetParam().name == "github" ? "gitee" : "github";
  const std::string mine = a.add_snippet(a.root(), "mine", {{"m", "1"}});
  // Changes the user id and the root group along with the token, so the push that follows sees
  // only the library of the other account.
  a.sign_in(other, fake.token());
  const std::string theirs = a.add_snippet(a.root(), "theirs", {{"t", "1"}});
  EXPECT_EQ(push(a).message, "Push completed: 1 created, 0 updated, 0 deleted, 0 failed");
  EXPECT_EQ(a.snippet(mine).flag, records::kSnippetNew);
  a.sign_in(GetParam().name, fake.token());
  EXPECT_EQ(push(a).message, "Push completed: 1 created, 0 updated, 0 deleted, 0 failed");
  // The other snippet went to the other service, so this one holds a single gist, although the
  // same store pushed both.
  EXPECT_EQ(fake.gists(flavor()).size(), 1u);
  EXPECT_EQ(fake.gists(flavor()).front().files, (Contents{{"m", "1"}}));
  EXPECT_EQ(a.snippet(theirs).flag, records::kSnippetSynced);
}

TEST_P(TwoMachinesTest, APullThatCannotListImportsNothingAndAFullSyncAddsBothHalves) {
  a.add_snippet(a.root(), "s", {{"x", "1"}});
  EXPECT_EQ(pull(a).message, "Pull completed: 0 created, 0 updated, 0 failed");
  // Answers one GET with a refusal; the full sync further down gets normal answers again. A list
  // that cannot be read is an error of the whole pull, unlike a single bad gist, which is only
  // counted.
  fake.script({.method = "GET", .status = 401});
  auto refused = pull_from_cloud(a.db(), testing::endpoints_of(fake));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Authentication failed");

  // The settings after the separator are cut off JSON, so the pull counts this gist as failed and
  // still handles the pushed one.
  fake.add_gist(flavor(), "broken|-|{", {{"f", "1"}});
  auto report = full_sync(a.db(), testing::endpoints_of(fake));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->action, "sync");
  // Pushed 1; pulled: the pushed gist (updated) and the broken one (failed).
  EXPECT_EQ(report->message, "Sync completed: 1 created, 1 updated, 0 deleted, 1 failed");
  EXPECT_FALSE(report->success);
}

// Runs each case against both services, with the account's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(BothServices, TwoMachinesTest, ::testing::ValuesIn(kAccounts),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mq::sync
