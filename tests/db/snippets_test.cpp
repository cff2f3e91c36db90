// Snippets: the sync-flag transitions on local and cloud accounts (file
// operations included), what each operation announces, and the edge cases
// of creating, copying, moving, describing and deleting.
#include "db/snippets.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "db/library_fixture.hpp"
#include "db/trigger.hpp"

namespace mq::db::testing {
namespace {

// Each test runs once per store type in the suite. Members of the base are reached through this->
// because the base depends on the template parameter.
template <class Store>
class SnippetsTest : public LibraryTest<Store> {
 protected:
  // A group with one snippet of two live files, and a second group, all
  // named after `tag`.
  struct Scene {
    std::string group, other, snippet, file1, file2;
  };
  // The files are added one after the other, so the snippet lists file1 before file2; the reorder
  // and mark-deleted cases rely on that. The tag must be unique within a test, since the names of
  // all five records come from it.
  Scene scene(const std::string& tag, std::int32_t flag, std::optional<std::string> gid) {
    Scene s;
    s.group = this->add_group(kRoot, tag);
    s.other = this->add_group(kRoot, tag + "other");
    s.snippet = this->add_snippet(s.group, tag, flag, std::move(gid));
    s.file1 = this->add_file(s.snippet, tag + "1", tag + "a");
    s.file2 = this->add_file(s.snippet, tag + "2", tag + "b");
    return s;
  }
};
TYPED_TEST_SUITE(SnippetsTest, Stores);

// The first file fills the optional fields, while the second leaves out type, language, size and
// abbrMatch and has an empty abbreviation. Creating from this text therefore covers both shapes,
// and yields one trigger from two files.
constexpr const char* kRawSnippet =
    R"({"gid":null,"public":true,"description":"greeting","rawurl":"https://raw","files":[)"
    R"({"filename":"a.txt","content":"hello","env":"plain","abbr":"hi","type":"text","language":"en",)"
    R"("size":"5","abbrMatch":"word"},{"filename":"b.sh","content":"echo","env":"sh","abbr":""}]})";

records::FileInput new_file() {
  records::FileInput input;
  input.filename = "new.txt";
  input.content = "new";
  input.env = "plain";
  return input;
}

// What should become of the snippet, given its starting flag: 0 is synced, 1 new, 2 changed and 3
// deleted. An outcome that names a starting state turns just that state into 2 and leaves other
// flags as they were. MarkedDeleted keeps the record with flag 3, while Removed erases it together
// with its files.
enum class Outcome { Unchanged, SyncedBecomesChanged, DeletedBecomesChanged, SyncedOrDeletedBecomesChanged,
                     MarkedDeleted, Removed };

TYPED_TEST(SnippetsTest, FlagTransitionsOnLocalAndCloudAccounts) {
  using Op = std::function<DbResult<void>(Database&, const typename TestFixture::Scene&)>;
  // The operations return different value types. This drops the value and passes on the error, so
  // that they all fit the one Op signature.
  auto ok = [](auto result) -> DbResult<void> {
    if (!result) return base::unexpected(result.error());
    return {};
  };
  // The two outcomes are the expectations for the same operation on a local and on a cloud
  // account. The gist id matters most for deletion: on a cloud account it decides between marking
  // the snippet deleted and erasing it.
  struct Case {
    const char* name;
    bool with_gid;
    Op op;
    Outcome local, cloud;
  };
  const Case cases[] = {
      {"description", true, [&](Database& d, const auto& s) { return ok(d.update_snippet_description(s.snippet, "x")); },
       Outcome::Unchanged, Outcome::SyncedBecomesChanged},
      // A deleted snippet moved into a group is back, on any account.
      {"move", false, [&](Database& d, const auto& s) { return ok(d.move_snippet(s.snippet, s.other)); },
       Outcome::DeletedBecomesChanged, Outcome::SyncedOrDeletedBecomesChanged},
      {"create_file", true,
       [&](Database& d, const auto& s) { return ok(d.create_file(s.snippet, new_file())); },
       Outcome::Unchanged, Outcome::SyncedBecomesChanged},
      {"update_file", true,
       [&](Database& d, const auto& s) {
         // The first value() unwraps the store result, the second the optional record. The file is
         // read back so that the update differs from it in content alone.
         auto f = d.get_file(s.file1).value().value();
         f.content = "changed";
         return d.update_file(s.file1, f);
       },
       Outcome::Unchanged, Outcome::SyncedBecomesChanged},
      {"reorder_snippet_files", true,
       [&](Database& d, const auto& s) { return d.reorder_snippet_files(s.snippet, {s.file2, s.file1}); },
       Outcome::Unchanged, Outcome::SyncedBecomesChanged},
      {"delete one of two files", true,
       [&](Database& d, const auto& s) { return d.delete_file_from_snippet(s.snippet, s.file1); },
       Outcome::Unchanged, Outcome::SyncedBecomesChanged},
      {"delete, with gist", true, [&](Database& d, const auto& s) { return d.delete_snippet(s.snippet); },
       Outcome::Removed, Outcome::MarkedDeleted},
      {"delete, without gist", false, [&](Database& d, const auto& s) { return d.delete_snippet(s.snippet); },
       Outcome::Removed, Outcome::Removed},
      {"remove, with gist", true, [&](Database& d, const auto& s) { return d.remove_snippet(s.snippet); },
       Outcome::Removed, Outcome::Removed},
  };
  // The counter runs on across accounts, cases and flags. The 2 accounts, 9 cases and 4 flags make
  // 72 scenes in one database, and restarting it for the second account would reuse the first
  // account's names.
  int n = 0;
  for (const std::string account : {"local", "github"}) {
    this->set_settings_account(account);
    for (const Case& c : cases) {
      // Trying all four flags shows what must stay put as well as what changes. For example, a
      // description edit on github turns 0 into 2 but leaves 1, 2 and 3 alone.
      for (std::int32_t flag = 0; flag <= 3; ++flag) {
        SCOPED_TRACE(::testing::Message() << c.name << " on " << account << " from flag " << flag);
        const auto s = this->scene("t" + std::to_string(n++), flag,
                                   c.with_gid ? std::optional<std::string>("gist") : std::nullopt);
        auto done = c.op(*this->db, s);
        ASSERT_TRUE(done.has_value()) << done.error().to_string();
        // The stored record is read after the operation, because a returned snippet can still
        // carry the flag from before the change.
        auto after = this->template stored<records::Snippet>(s.snippet);
        switch (account == "local" ? c.local : c.cloud) {
          case Outcome::Unchanged:
            ASSERT_TRUE(after);
            EXPECT_EQ(after->flag, flag);
            break;
          case Outcome::SyncedBecomesChanged:
            ASSERT_TRUE(after);
            EXPECT_EQ(after->flag, flag == 0 ? 2 : flag);
            break;
          case Outcome::DeletedBecomesChanged:
            ASSERT_TRUE(after);
            EXPECT_EQ(after->flag, flag == 3 ? 2 : flag);
            break;
          case Outcome::SyncedOrDeletedBecomesChanged:
            ASSERT_TRUE(after);
            EXPECT_EQ(after->flag, flag == 0 || flag == 3 ? 2 : flag);
            break;
          // The record and both files stay, but the group no longer lists the snippet. A starting
          // flag of 1 ends as 3 here too, because the gist id decides and not the flag.
          case Outcome::MarkedDeleted:
            ASSERT_TRUE(after);
            EXPECT_EQ(after->flag, records::kSnippetDeleted);
            EXPECT_EQ(after->files, (std::vector<std::string>{s.file1, s.file2}));
            EXPECT_TRUE(this->exists(s.file1));
            EXPECT_TRUE(this->children(s.group).empty());
            break;
          // The files must go with the snippet, and the group must drop its key, or it would keep
          // a child that leads nowhere.
          case Outcome::Removed:
            EXPECT_FALSE(after);
            EXPECT_FALSE(this->exists(s.file1));
            EXPECT_FALSE(this->exists(s.file2));
            EXPECT_TRUE(this->children(s.group).empty());
            break;
        }
      }
    }
  }
}

TYPED_TEST(SnippetsTest, NewSnippetsAreNewOnCloudAccountsOnly) {
  const std::string g = this->add_group(kRoot, "G");
  // The source has flag 2 and a gist id, neither of which matches an expected result. A copy that
  // simply inherited the flag would fail on both accounts.
  const std::string s = this->add_snippet(g, "s", 2, "gist");
  for (const auto& [account, flag] : {std::pair{"local", 0}, std::pair{"gitee", 1}}) {
    SCOPED_TRACE(account);
    this->set_settings_account(account);
    auto created = this->db->create_snippet(kRawSnippet, g);
    ASSERT_TRUE(created.has_value()) << created.error().to_string();
    EXPECT_EQ(created->flag, flag);
    auto copied = this->db->copy_snippet(s);
    // The first test is for a store error, the second for an absent source; a copy exists only
    // when both pass.
    ASSERT_TRUE(copied.has_value() && *copied);
    EXPECT_EQ((*copied)->flag, flag);
  }
}

// The cases share one database and run in order. The move to h must come before the case that
// moves the snippet to the group it is already in, and the delete comes last because the earlier
// cases need the snippet.
TYPED_TEST(SnippetsTest, WhatEachOperationAnnounces) {
  const std::string g = this->add_group(kRoot, "G");
  const std::string h = this->add_group(kRoot, "H");
  const std::string s = this->add_snippet(g, "s");
  this->add_file(s, "f", "x");
  const std::string gone = "snippet_id_gone";
  struct Case {
    const char* name;
    // Success here means no store error. An operation on an absent snippet also counts as
    // succeeded, so its row checks the notices and not whether a record was found.
    std::function<bool(Database&)> op;  // true when it succeeded
    Notices expected;
  };
  // Absent snippets are not treated alike: copying, moving or describing one announces nothing,
  // whereas delete and remove announce {1, 1} even when there was no record to erase.
  const Case cases[] = {
      {"create", [&](Database& d) { return d.create_snippet(kRawSnippet, g).has_value(); }, {1, 1}},
      {"copy", [&](Database& d) { return d.copy_snippet(s).has_value(); }, {1, 1}},
      {"copy absent", [&](Database& d) { return d.copy_snippet(gone).has_value(); }, {0, 0}},
      {"move", [&](Database& d) { return d.move_snippet(s, h).has_value(); }, {1, 1}},
      {"move to its own group", [&](Database& d) { return d.move_snippet(s, h).has_value(); }, {0, 0}},
      {"move absent", [&](Database& d) { return d.move_snippet(gone, g).has_value(); }, {0, 0}},
      {"description", [&](Database& d) { return d.update_snippet_description(s, "d").has_value(); }, {1, 0}},
      {"description absent", [&](Database& d) { return d.update_snippet_description(gone, "d").has_value(); },
       {0, 0}},
      {"set flag", [&](Database& d) { return d.set_snippet_flag(s, 2).has_value(); }, {0, 0}},
      {"remove record", [&](Database& d) { return d.remove_snippet_record(gone, true).has_value(); }, {0, 0}},
      {"delete absent", [&](Database& d) { return d.delete_snippet(gone).has_value(); }, {1, 1}},
      {"remove absent", [&](Database& d) { return d.remove_snippet(gone).has_value(); }, {1, 1}},
      {"delete", [&](Database& d) { return d.delete_snippet(s).has_value(); }, {1, 1}},
  };
  for (const Case& c : cases) {
    // Counts are taken as a difference from this point, so notices from the setup and from earlier
    // cases do not leak into the row being checked.
    const Notices before = this->notices();
    EXPECT_TRUE(c.op(*this->db)) << c.name;
    EXPECT_EQ(this->notices_since(before), c.expected) << c.name;
  }
}

TYPED_TEST(SnippetsTest, CreateSnippetStoresItsFilesAndJoinsTheGroup) {
  const std::string g = this->add_group(kRoot, "G");
  const std::string before = this->add_snippet(g, "before");
  auto created = this->db->create_snippet(kRawSnippet, g);
  ASSERT_TRUE(created.has_value()) << created.error().to_string();
  const records::Snippet& s = *created;
  // The returned snippet must equal the stored one in all compared fields, so the checks below on
  // the reply hold for the record as well.
  EXPECT_EQ(this->snippet(s.key), s);
  // The prefix snippet_id_ takes 11 characters and leaves 36 for the generated part. File keys
  // below have 8 + 36 = 44.
  EXPECT_EQ(s.key.size(), 47u);
  EXPECT_EQ(s.super_key, g);
  EXPECT_EQ(s.description, "greeting");
  EXPECT_TRUE(s.is_public);
  EXPECT_EQ(s.raw_url, "https://raw");
  EXPECT_EQ(s.gid, std::nullopt);
  // Equal times mean a fresh snippet does not look edited, and the +00:00 ending checked next
  // shows that they are written in UTC.
  EXPECT_EQ(s.created_at, s.updated_at);
  EXPECT_TRUE(s.created_at.ends_with("+00:00"));
  ASSERT_EQ(s.files.size(), 2u);
  const records::File a = this->file(s.files[0]);
  EXPECT_EQ(a.key.size(), 44u);
  EXPECT_EQ(a.super_key, s.key);
  EXPECT_EQ(a.filename, "a.txt");
  EXPECT_EQ(a.type, "text");
  EXPECT_EQ(a.language, "en");
  EXPECT_EQ(a.size, "5");
  EXPECT_EQ(a.content, "hello");
  EXPECT_EQ(a.abbr, "hi");
  EXPECT_EQ(a.abbr_match, "word");
  EXPECT_EQ(a.valid, records::kFileLive);
  EXPECT_EQ(this->file(s.files[1]).env, "sh");
  // A new snippet joins at the end of its group, after the one already there.
  EXPECT_EQ(this->children(g), (std::vector<std::string>{before, s.key}));
  // The new abbreviation expands at once.
  const auto triggers = get_triggers(*this->db);
  // Two files were created but one trigger is expected, because the second file's abbreviation is
  // empty.
  ASSERT_EQ(triggers->size(), 1u);
  EXPECT_EQ(triggers->front().abbr_prefix, "hi");
}

TYPED_TEST(SnippetsTest, CreateSnippetRefusalsWriteNothing) {
  const std::string g = this->add_group(kRoot, "G");
  // The snapshot is taken once the group exists, so any later difference comes from a refused
  // creation.
  const auto before = this->dump();
  struct Case {
    std::string raw, group, error;
  };
  // The first row is wrong in both ways, and the group error must win. The second stops before the
  // column number, which depends on the length of the raw text. In the third, column 19 is the
  // closing brace of a 19-character text.
  const Case cases[] = {
      // The group is checked first, also when the text is malformed.
      {"{", "group_id_gone", "Not found: Group not found: group_id_gone"},
      {std::string(kRawSnippet) + " x", g, "Serialization error: trailing characters at line 1 column "},
      {R"({"description":"d"})", g, "Serialization error: missing field `public` at line 1 column 19"},
  };
  for (const Case& c : cases) {
    auto created = this->db->create_snippet(c.raw, c.group);
    ASSERT_FALSE(created.has_value()) << c.raw;
    EXPECT_TRUE(created.error().to_string().starts_with(c.error)) << created.error().to_string();
  }
  // All three refusals are checked together: no file, snippet or group change was stored, and
  // nothing was announced.
  EXPECT_EQ(this->dump(), before);
  EXPECT_EQ(this->notices(), (Notices{0, 0}));
}

TYPED_TEST(SnippetsTest, CopySnippetTakesLiveFilesOnlyWithNewKeys) {
  const std::string g = this->add_group(kRoot, "G");
  const std::string s = this->add_snippet(g, "s", 0, "gist");
  const std::string after = this->add_snippet(g, "after");
  records::Snippet source = this->snippet(s);
  source.raw_url = "https://raw";
  source.is_public = true;
  // This has to happen before the files are added. The copy in source was read with no files
  // listed, so writing it later would wipe their keys from the snippet.
  this->put_record(source);
  const std::string live = this->add_file(s, "live", "l");
  this->add_file(s, "dead", "d", records::kFileDeleted);

  auto copied = this->db->copy_snippet(s);
  ASSERT_TRUE(copied.has_value() && *copied);
  const records::Snippet& c = **copied;
  EXPECT_NE(c.key, s);
  EXPECT_EQ(c.super_key, g);
  EXPECT_EQ(c.description, "s");
  // The copy does not take over the gist id, so the two snippets do not point at the same gist.
  // The raw address and the public setting are carried over.
  EXPECT_EQ(c.gid, std::nullopt);
  EXPECT_EQ(c.raw_url, "https://raw");
  EXPECT_TRUE(c.is_public);
  ASSERT_EQ(c.files.size(), 1u);
  records::File copy = this->file(c.files[0]);
  EXPECT_NE(copy.key, live);
  EXPECT_EQ(copy.super_key, c.key);
  records::File original = this->file(live);
  // Key and parent are the two fields meant to differ. Once they are made equal, comparing the
  // whole records shows that everything else was copied unchanged.
  original.key = copy.key;
  original.super_key = copy.super_key;
  EXPECT_EQ(copy, original);
  // The copy goes to the end of the group and not next to its source, which is why a second
  // snippet was placed after the source.
  EXPECT_EQ(this->children(g), (std::vector<std::string>{s, after, c.key}));

  const auto before = this->dump();
  // An absent source is a success with an empty value, not an error, and it must leave the store
  // untouched.
  auto absent = this->db->copy_snippet("snippet_id_gone");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, std::nullopt);
  EXPECT_EQ(this->dump(), before);
}

TYPED_TEST(SnippetsTest, MoveSnippetBetweenGroups) {
  const std::string g = this->add_group(kRoot, "G");
  const std::string h = this->add_group(kRoot, "H");
  const std::string s = this->add_snippet(g, "s");
  const std::string t = this->add_snippet(h, "t");

  // Already there: unchanged, not even its time.
  auto same = this->db->move_snippet(s, g);
  ASSERT_TRUE(same.has_value() && *same);
  EXPECT_EQ(this->snippet(s).updated_at, kFixedTime);

  const auto before = this->dump();
  auto missing = this->db->move_snippet(s, "group_id_gone");
  // A missing target is an error, unlike a missing snippet. The unchanged dump shows that the
  // snippet was not taken out of its old group first.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "Not found: Target group not found: group_id_gone");
  EXPECT_EQ(this->dump(), before);

  auto moved = this->db->move_snippet(s, h);
  ASSERT_TRUE(moved.has_value() && *moved);
  EXPECT_EQ((*moved)->super_key, h);
  EXPECT_NE((*moved)->updated_at, kFixedTime);
  // Reply and record match whole because the flag is left alone here. On a cloud account a synced
  // snippet's stored flag would already differ from the reply.
  EXPECT_EQ(this->snippet(s), **moved);
  EXPECT_TRUE(this->children(g).empty());
  EXPECT_EQ(this->children(h), (std::vector<std::string>{t, s}));
}

TYPED_TEST(SnippetsTest, AMovedNewSnippetStaysNewSoItIsStillCreatedInTheCloud) {
  this->set_settings_account("github");
  const std::string g = this->add_group(kRoot, "G");
  const std::string h = this->add_group(kRoot, "H");
  const std::string fresh = this->add_snippet(g, "fresh", records::kSnippetNew);
  const std::string synced = this->add_snippet(g, "synced", records::kSnippetSynced, "gist");

  // Flag 1 has to survive the move. Turning it into 2 would present a snippet that has no gist yet
  // as a change to an existing one.
  auto moved = this->db->move_snippet(fresh, h);
  ASSERT_TRUE(moved.has_value() && *moved);
  EXPECT_EQ((*moved)->flag, records::kSnippetNew);
  EXPECT_EQ(this->snippet(fresh).flag, records::kSnippetNew);

  // The reply is the snippet as moved, before its flag changed.
  auto moved_synced = this->db->move_snippet(synced, h);
  ASSERT_TRUE(moved_synced.has_value() && *moved_synced);
  EXPECT_EQ((*moved_synced)->flag, records::kSnippetSynced);
  EXPECT_EQ(this->snippet(synced).flag, records::kSnippetChanged);
}

TYPED_TEST(SnippetsTest, AMovedDeletedSnippetIsBackInTriggersAndSearch) {
  for (const std::string account : {"github", "local"}) {
    SCOPED_TRACE(account);
    this->set_settings_account(account);
    const std::string g = this->add_group(kRoot, "from" + account);
    const std::string h = this->add_group(kRoot, "to" + account);
    const std::string s = this->add_snippet(g, "gone" + account, records::kSnippetSynced, "gist");
    this->add_file(s, "f" + account, "abbr" + account);
    // Deletion is done as a cloud account in both rounds. On a local account it would erase the
    // record, and there would be nothing left to move back.
    this->set_settings_account("github");
    ASSERT_TRUE(this->db->delete_snippet(s).has_value());  // kept for the cloud, flag 3, out of its group
    ASSERT_EQ(this->snippet(s).flag, records::kSnippetDeleted);
    this->set_settings_account(account);

    auto moved = this->db->move_snippet(s, h);
    ASSERT_TRUE(moved.has_value() && *moved) << moved.error().to_string();
    EXPECT_EQ(this->snippet(s).flag, records::kSnippetChanged);
    EXPECT_EQ(this->children(h), std::vector<std::string>{s});
    // The account name is part of the description, so the second round's search does not match the
    // snippet left by the first.
    const auto found = this->db->search_snippets("gone" + account, std::nullopt);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().key, s);
    const auto triggers = get_triggers(*this->db);
    // The list may also hold the first round's trigger, so this looks for a match anywhere in it.
    // The group key must be the new group, not the one the snippet was deleted from.
    EXPECT_TRUE(std::any_of(triggers->begin(), triggers->end(), [&](const records::TriggerEntry& e) {
      return e.abbr_prefix == "abbr" + account && e.group_key == h;
    }));
  }
}

TYPED_TEST(SnippetsTest, WritingASnippetBackStoresItsLiveFileList) {
  const std::string g = this->add_group(kRoot, "G");
  const std::string s = this->add_snippet(g, "s");
  const std::string live = this->add_file(s, "live");
  const std::string dead = this->add_file(s, "dead", "", records::kFileDeleted);
  // Read after both files were added, so writing it back adds the missing key without losing the
  // other two.
  records::Snippet stored = this->snippet(s);
  stored.files.push_back("file_id_missing");
  this->put_record(stored);

  EXPECT_EQ(this->db->get_snippet(s).value()->files, std::vector<std::string>{live});
  EXPECT_EQ(this->db->get_snippet_raw(s).value()->files,
            (std::vector<std::string>{live, dead, "file_id_missing"}));
  // The edit starts from the filtered list and stores it, which makes the filtering permanent:
  // three keys shrink to one although only the description was changed.
  ASSERT_TRUE(this->db->update_snippet_description(s, "new").has_value());
  EXPECT_EQ(this->snippet(s).files, std::vector<std::string>{live});
  // Only the reference to the deleted file is dropped; its own record stays in the store.
  EXPECT_TRUE(this->exists(dead));
}

TYPED_TEST(SnippetsTest, ListingsSeeEveryAccountAndDeletedSnippets) {
  const std::string g = this->add_group(kRoot, "G");
  const std::string b = this->add_snippet(g, "b", records::kSnippetDeleted, "gist");
  const std::string a = this->add_snippet("group_root_id_github", "a");  // hangs from another account's root
  this->add_file(a, "live");
  this->add_file(a, "dead", "", records::kFileDeleted);

  auto live = get_snippets(*this->db);
  ASSERT_TRUE(live.has_value());
  ASSERT_EQ(live->size(), 2u);
  // The snippet added second comes first, so the listing follows key order and not the order of
  // insertion.
  EXPECT_EQ((*live)[0].key, a);
  EXPECT_EQ((*live)[0].files, std::vector<std::string>{"file_id_live"});
  EXPECT_EQ((*live)[1].key, b);
  auto raw = this->db->get_all_snippets_raw();
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->size(), 2u);
  // The raw listing still has the deleted file's key, which the filtered listing above leaves out.
  EXPECT_EQ((*raw)[0].files, (std::vector<std::string>{"file_id_live", "file_id_dead"}));

  ASSERT_TRUE(this->db->put_raw("snippet_id_broken", "[").has_value());
  // One unreadable snippet fails the whole listing; it is not skipped.
  EXPECT_EQ(get_snippets(*this->db).error().kind(), DbError::Kind::Serialization);
}

TYPED_TEST(SnippetsTest, SetSnippetFlagWritesTheValueAndTheTime) {
  const std::string g = this->add_group(kRoot, "G");
  const std::string s = this->add_snippet(g, "s", records::kSnippetChanged);
  auto set = this->db->set_snippet_flag(s, records::kSnippetSynced);
  ASSERT_TRUE(set.has_value() && *set);
  EXPECT_EQ(this->snippet(s), **set);
  EXPECT_EQ((*set)->flag, records::kSnippetSynced);
  EXPECT_NE((*set)->updated_at, kFixedTime);
  // Setting a flag on an absent snippet gives an empty value, and the next check makes sure that
  // no record was created by the attempt.
  EXPECT_EQ(*this->db->set_snippet_flag("snippet_id_gone", 0), std::nullopt);
  EXPECT_FALSE(this->exists("snippet_id_gone"));
}

// ---------------------------------------------------------------- failures

using SnippetFailureTest = LibraryTest<MemoryStore>;

TEST_F(SnippetFailureTest, FilesWrittenBeforeAFailureStay) {
  const std::string g = add_group(kRoot, "G");
  // The settings are read before the insert limit is set, so that anything this first read may
  // write does not use up the single insert allowed below.
  ASSERT_TRUE(db->get_config().has_value());
  faults->inserts_before_failure = 1;  // the first file is written, the second is not
  auto created = db->create_snippet(kRawSnippet, g);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().to_string(), kInjectedText);
  std::vector<std::string> files, snippets;
  for (const auto& [key, value] : dump()) {
    if (key.starts_with("file_id_")) files.push_back(key);
    if (key.starts_with("snippet_id_")) snippets.push_back(key);
  }
  // Nothing is rolled back. Because files are written before the snippet and its group entry, a
  // failure here leaves one file that no snippet lists, and never a snippet with missing files.
  EXPECT_EQ(files.size(), 1u);
  EXPECT_TRUE(snippets.empty());
  EXPECT_TRUE(children(g).empty());
}

TEST_F(SnippetFailureTest, UnreadableSettings) {
  const std::string g = add_group(kRoot, "G");
  const std::string s = add_snippet(g, "s");
  ASSERT_TRUE(db->put_raw(keys::kConfigShared, "{").has_value());
  // Taken after the settings were broken, so the comparison covers what the creation attempt did
  // and not the setup.
  const auto before = dump();
  // Creating needs the account kind before it writes anything.
  EXPECT_EQ(db->create_snippet(kRawSnippet, g).error().kind(), DbError::Kind::Serialization);
  EXPECT_EQ(dump(), before);
  // A description change does not need it: saved, flag left alone.
  auto described = db->update_snippet_description(s, "new");
  ASSERT_TRUE(described.has_value()) << described.error().to_string();
  EXPECT_EQ(snippet(s).description, "new");
  // Without a readable account kind the flag step is passed over, and its failure does not undo or
  // fail the saved description.
  EXPECT_EQ(snippet(s).flag, records::kSnippetSynced);
}

}  // namespace
}  // namespace mq::db::testing
