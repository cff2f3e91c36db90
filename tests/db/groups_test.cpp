// The group tree: creating, moving, deleting, updating and reordering
// groups, the wipe, what each operation announces, and walks over damaged
// (cyclic) trees.
#include "db/groups.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "db/library_fixture.hpp"
#include "db/trigger.hpp"
#include "db/data_change.hpp"

namespace mq::db::testing {
namespace {

// The typed suite needs a class template with one parameter, so this only passes the store type on
// to LibraryTest. That base depends on Store, which is why the typed tests reach its members
// through this->.
template <class Store>
class GroupsTest : public LibraryTest<Store> {};
TYPED_TEST_SUITE(GroupsTest, Stores);

// Accepts a key made of the prefix and a lower-case version 4 UUID with nothing after it. The
// length is checked first, so the fixed positions read at the end, 14 and 19, lie inside the
// string.
bool is_uuid_key(const std::string& key, std::string_view prefix) {
  if (!key.starts_with(prefix) || key.size() != prefix.size() + 36) return false;
  const std::string_view uuid = std::string_view(key).substr(prefix.size());
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Compares both ways: a position that should hold a dash must hold one, and a dash anywhere
    // else fails too.
    if (dash != (uuid[i] == '-')) return false;
    // isxdigit is undefined for negative values, which a plain char can hold, hence the cast.
    if (!dash && !std::isxdigit(static_cast<unsigned char>(uuid[i]))) return false;
    if (!dash && std::isupper(static_cast<unsigned char>(uuid[i]))) return false;
  }
  // Index 14 opens the third block and holds the version digit; index 19 opens the fourth and
  // holds the variant, one of 8, 9, a or b.
  return uuid[14] == '4' && std::string_view("89ab").find(uuid[19]) != std::string_view::npos;
}

TYPED_TEST(GroupsTest, CreateGroupAppendsToTheParentAndDoesNotRebuildTriggers) {
  const std::string a = this->add_group(kRoot, "A");
  // Counting from here keeps the expectation below independent of whatever ran before, the builder
  // included.
  const Notices before = this->notices();

  auto created = this->db->create_group("New", kRoot);
  ASSERT_TRUE(created.has_value()) << created.error().to_string();
  EXPECT_TRUE(is_uuid_key(created->key, "group_id_")) << created->key;
  // The returned group must equal the stored one, so a caller need not read it again.
  EXPECT_EQ(this->group(created->key), *created);
  EXPECT_EQ(created->super_key, kRoot);
  EXPECT_EQ(created->title, "New");
  EXPECT_EQ(created->expand_in, (records::ExpandIn{"*", {}}));
  EXPECT_EQ(created->expand_when, std::nullopt);
  EXPECT_TRUE(created->sync_enabled);
  EXPECT_TRUE(created->children.empty());
  // A was linked first, so the new key has to follow it.
  EXPECT_EQ(this->children(kRoot), (std::vector<std::string>{a, created->key}));
  // One change notice and no rebuild: a new group holds no snippets, so the trigger list cannot
  // differ.
  EXPECT_EQ(this->notices_since(before), (Notices{1, 0}));

  auto second = this->db->create_group("Other", a);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->key, created->key);
}

TYPED_TEST(GroupsTest, CreateGroupUnderAMissingParentWritesNothing) {
  // The whole store is compared, so a group record written before the parent check would show up
  // even though no list links to it.
  const auto before = this->dump();
  auto created = this->db->create_group("New", "group_id_gone");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().to_string(), "Not found: Parent group not found: group_id_gone");
  EXPECT_EQ(this->dump(), before);
  EXPECT_EQ(this->notices().marks, 0);
}

TYPED_TEST(GroupsTest, MoveGroupChecksInOrderAndWritesNothingOnRefusal) {
  const std::string a = this->add_group(kRoot, "A");
  const std::string b = this->add_group(a, "B");
  const std::string c = this->add_group(b, "C");
  struct Case {
    std::string key, target, error;  // error "" means: none, no result
  };
  // The first two rows break several rules at once, and the error tells which check comes first:
  // the root check before the search for the target, the same-key check before the search for the
  // group. A missing group with a valid target is no error but an empty result.
  const Case cases[] = {
      {kRoot, "group_id_gone", "Invalid operation: Cannot move root group"},
      {"group_id_gone", "group_id_gone", "Invalid operation: Cannot move group to itself"},
      {"group_id_gone", a, ""},
      {b, "group_id_gone", "Not found: Target group group_id_gone not found"},
      {a, c, "Invalid operation: Cannot move group to its descendant"},
      {a, b, "Invalid operation: Cannot move group to its descendant"},
  };
  const auto before = this->dump();
  // In this loop c is the table row and hides the group key c, which the table has already copied.
  for (const Case& c : cases) {
    auto moved = this->db->move_group(c.key, c.target);
    if (c.error.empty()) {
      ASSERT_TRUE(moved.has_value()) << c.key;
      // Success with an empty optional is how a move reports that there was no such group.
      EXPECT_EQ(*moved, std::nullopt);
    } else {
      ASSERT_FALSE(moved.has_value()) << c.key << " -> " << c.target;
      EXPECT_EQ(moved.error().to_string(), c.error);
    }
  }
  // Compared once after all rows, so a refusal that had already unlinked or relinked something
  // would be caught here.
  EXPECT_EQ(this->dump(), before);
  EXPECT_EQ(this->notices(), (Notices{0, 0}));
}

TYPED_TEST(GroupsTest, MoveGroupRelinksItAtTheEndOfTheTarget) {
  const std::string a = this->add_group(kRoot, "A");
  const std::string b = this->add_group(kRoot, "B");
  const std::string c = this->add_group(a, "C");
  // A sibling that stays behind: the old parent must lose the moved key and nothing else.
  const std::string s = this->add_snippet(a, "s");
  const Notices before = this->notices();

  auto moved = this->db->move_group(c, b);
  ASSERT_TRUE(moved.has_value() && *moved) << moved.error().to_string();
  EXPECT_EQ((*moved)->super_key, b);
  // The link is kept on both sides, the child's super_key and the parents' children, so a move has
  // to change three records: the group, its old parent and its new one.
  EXPECT_EQ(this->group(c).super_key, b);
  EXPECT_EQ(this->children(a), std::vector<std::string>{s});
  EXPECT_EQ(this->children(b), std::vector<std::string>{c});
  // One move gives one change notice and one rebuild, however many records it writes.
  EXPECT_EQ(this->notices_since(before), (Notices{1, 1}));

  // To the root, then within the same parent: the key ends up once, last.
  ASSERT_TRUE(this->db->move_group(c, kRoot).has_value());
  EXPECT_EQ(this->children(kRoot), (std::vector<std::string>{a, b, c}));
  // A is already the first child of the root. It is taken out and appended, so A, B, C becomes B,
  // C, A, with no second A.
  ASSERT_TRUE(this->db->move_group(a, kRoot).has_value());
  EXPECT_EQ(this->children(kRoot), (std::vector<std::string>{b, c, a}));
}

TYPED_TEST(GroupsTest, RenamingOrMovingMarksSyncedSnippetsOfTheSubtreeOnCloudAccountsOnly) {
  using Op = std::function<void(Database&, const std::string&)>;
  // Both operations go through one signature that returns void, which ASSERT_TRUE needs. A failed
  // assertion leaves only the lambda, so the checks after the call still run.
  const std::pair<const char*, Op> ops[] = {
      {"rename", [](Database& d, const std::string& g) { ASSERT_TRUE(d.update_group_title(g, "T").has_value()); }},
      {"move", [](Database& d, const std::string& g) { ASSERT_TRUE(d.move_group(g, kRoot).has_value()); }},
  };
  for (const auto& [name, op] : ops) {
    // Only the account named in the settings changes between runs. The handle's user id does not,
    // so the groups go on living under kRoot.
    for (const std::string account : {"local", "github"}) {
      SCOPED_TRACE(std::string(name) + " on " + account);
      this->set_settings_account(account);
      // The four runs share one store, and the builder derives keys from names. Operation and
      // account are part of each name so that a later run does not overwrite the records of an
      // earlier one.
      const std::string outer = this->add_group(kRoot, std::string(name) + account + "outer");
      const std::string g = this->add_group(outer, std::string(name) + account);
      const std::string inner = this->add_group(g, std::string(name) + account + "inner");
      const std::string s0 = this->add_snippet(g, std::string(name) + account + "0", 0);
      const std::string s1 = this->add_snippet(inner, std::string(name) + account + "1", 1);
      const std::string s3 = this->add_snippet(inner, std::string(name) + account + "3", 3);
      const std::string deep0 = this->add_snippet(inner, std::string(name) + account + "deep0", 0);
      // Lies in the parent of g and so outside the subtree; its flag shows that marking does not
      // spread upwards.
      const std::string outside = this->add_snippet(outer, std::string(name) + account + "outside", 0);
      op(*this->db, g);
      // On github a flag of 0 becomes 2, both directly in g and one group deeper. Flags 1 and 3
      // are kept on either account, so a state that is already pending is not overwritten.
      const int changed = account == "local" ? 0 : 2;
      EXPECT_EQ(this->snippet(s0).flag, changed);
      EXPECT_EQ(this->snippet(deep0).flag, changed);
      EXPECT_EQ(this->snippet(s1).flag, 1);
      EXPECT_EQ(this->snippet(s3).flag, 3);
      EXPECT_EQ(this->snippet(outside).flag, 0);
    }
  }
}

TYPED_TEST(GroupsTest, DeleteGroupOnALocalAccountRemovesTheWholeSubtree) {
  const std::string keep = this->add_group(kRoot, "keep");
  const std::string a = this->add_group(kRoot, "A");
  const std::string b = this->add_group(a, "B");
  const std::string c = this->add_group(b, "C");
  // A gist id makes no difference on a local account: this snippet is removed like the one
  // without. On a cloud account the id decides, as the next test shows.
  const std::string s1 = this->add_snippet(a, "s1", 0, "gist1");
  const std::string f1 = this->add_file(s1, "f1", "x");
  const std::string s2 = this->add_snippet(c, "s2");
  const std::string f2 = this->add_file(s2, "f2", "y");
  const Notices before = this->notices();

  ASSERT_TRUE(this->db->delete_group(a).has_value());
  // The chain is A, B, C, with a snippet at the top and one at the bottom, so the deletion has to
  // go all the way down and take the files along.
  for (const std::string& gone : {a, b, c, s1, f1, s2, f2}) EXPECT_FALSE(this->exists(gone)) << gone;
  // The deleted group must also leave its parent's list, or the root would point at a record that
  // is gone.
  EXPECT_EQ(this->children(kRoot), std::vector<std::string>{keep});
  // Announced once per deleted group.
  EXPECT_EQ(this->notices_since(before), (Notices{3, 3}));

  // Absent: nothing to do. Root: refused.
  EXPECT_TRUE(this->db->delete_group(a).has_value());
  auto root = this->db->delete_group(kRoot);
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().to_string(), "Invalid operation: Cannot delete root group");
  EXPECT_TRUE(this->exists(kRoot));
}

TYPED_TEST(GroupsTest, DeleteGroupOnACloudAccountKeepsSnippetsWithAGistAsDeleted) {
  // Deletion takes the account type from the settings, so changing them is enough here; the tree
  // stays under the local root.
  this->set_settings_account("gitee");
  const std::string a = this->add_group(kRoot, "A");
  const std::string b = this->add_group(a, "B");
  const std::string pushed = this->add_snippet(b, "pushed", 0, "gist1");
  const std::string pushed_file = this->add_file(pushed, "pf", "p");
  const std::string fresh = this->add_snippet(a, "fresh", 1);
  const std::string fresh_file = this->add_file(fresh, "ff", "f");

  ASSERT_TRUE(this->db->delete_group(a).has_value());
  EXPECT_FALSE(this->exists(a));
  EXPECT_FALSE(this->exists(b));
  // The snippet with a gist id outlives the group that held it. It is only flagged as deleted, and
  // its file record stays live, whereas the snippet without an id is removed together with its
  // file.
  EXPECT_EQ(this->snippet(pushed).flag, records::kSnippetDeleted);
  EXPECT_EQ(this->file(pushed_file).valid, records::kFileLive);
  EXPECT_FALSE(this->exists(fresh));
  EXPECT_FALSE(this->exists(fresh_file));
  EXPECT_TRUE(this->children(kRoot).empty());
}

TYPED_TEST(GroupsTest, FieldUpdatesSetOneMemberAndAnnounceAsTheyShould) {
  const std::string g = this->add_group(kRoot, "G");
  using Update = std::function<DbResult<std::optional<records::Group>>(Database&, const std::string&)>;
  // Each row pairs an update with the same change made by hand on a copy of the record. Comparing
  // whole records then also catches an update that touches a second field.
  struct Case {
    const char* name;
    Update update;
    std::function<void(records::Group&)> expected_change;
    // Expected rebuilds: 1 for title, prefix, expandIn and expandWhen, 0 for description and
    // syncEnabled. The change notice is expected once in either case.
    std::uint64_t rebuilds;
  };
  // Captured by reference in the table below, so it has to outlive the loop over the cases.
  const records::ExpandIn allow{"@", {"code.exe"}};
  const Case cases[] = {
      {"title", [](Database& d, const std::string& k) { return d.update_group_title(k, "T"); },
       [](records::Group& x) { x.title = "T"; }, 1},
      {"prefix", [](Database& d, const std::string& k) { return d.update_group_prefix(k, ";"); },
       [](records::Group& x) { x.prefix = ";"; }, 1},
      {"description", [](Database& d, const std::string& k) { return d.update_group_description(k, "D"); },
       [](records::Group& x) { x.description = "D"; }, 0},
      {"expandIn", [&](Database& d, const std::string& k) { return d.update_group_expand_in(k, allow); },
       [&](records::Group& x) { x.expand_in = allow; }, 1},
      {"expandWhen", [](Database& d, const std::string& k) { return d.update_group_expand_when(k, ""); },
       [](records::Group& x) { x.expand_when = ""; }, 1},
      {"syncEnabled", [](Database& d, const std::string& k) { return d.update_group_sync_enabled(k, false); },
       [](records::Group& x) { x.sync_enabled = false; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read again for each row, because the rows work on the same group and their changes add up.
    records::Group expected = this->group(g);
    c.expected_change(expected);
    Notices before = this->notices();
    auto updated = c.update(*this->db, g);
    // Two layers: the result says whether the operation failed, the optional inside it whether the
    // group existed.
    ASSERT_TRUE(updated.has_value() && *updated);
    EXPECT_EQ(**updated, expected);
    EXPECT_EQ(this->group(g), expected);
    EXPECT_EQ(this->notices_since(before), (Notices{1, c.rebuilds}));

    // The same update on a missing key must succeed with an empty optional, create no record and
    // announce nothing.
    before = this->notices();
    auto absent = c.update(*this->db, "group_id_gone");
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(*absent, std::nullopt);
    EXPECT_FALSE(this->exists("group_id_gone"));
    EXPECT_EQ(this->notices_since(before), (Notices{0, 0}));
  }
  // An empty expandWhen is stored present, not null.
  EXPECT_NE(this->db->get_raw(g).value()->find(R"("expandWhen":"")"), std::string::npos);
}

TYPED_TEST(GroupsTest, ReorderStoresTheListAsGivenAndAnnouncesEvenForAMissingGroup) {
  const std::string a = this->add_group(kRoot, "A");
  const std::string b = this->add_group(kRoot, "B");
  const std::string s = this->add_snippet(a, "s");
  const Notices before = this->notices();

  // The list holds a duplicate, a key without a record and a group that belongs to the root. None
  // of it is filtered, sorted or merged.
  const std::vector<std::string> list = {b, "snippet_id_unknown", b, "other"};
  ASSERT_TRUE(this->db->reorder_group_children(a, list).has_value());
  EXPECT_EQ(this->children(a), list);
  EXPECT_TRUE(this->exists(s));  // dropped from the list, still stored

  ASSERT_TRUE(this->db->reorder_group_children("group_id_gone", {a}).has_value());
  EXPECT_FALSE(this->exists("group_id_gone"));
  // Two calls, two notices and two rebuilds: the call for the missing group wrote nothing and
  // still announced.
  EXPECT_EQ(this->notices_since(before), (Notices{2, 2}));
}

// The chain is root, A, B, C. Listing a group beneath itself or beneath one of its descendants
// would close a loop, so the whole list is refused and the error names the offending key.
TYPED_TEST(GroupsTest, ReorderRefusesAListThatWouldMakeACycle) {
  const std::string a = this->add_group(kRoot, "A");
  const std::string b = this->add_group(a, "B");
  const std::string c = this->add_group(b, "C");
  const std::string side = this->add_group(kRoot, "side");
  const auto before = this->dump();
  struct Case {
    std::string group;
    std::vector<std::string> children;
    std::string culprit;
  };
  // In the second and third rows a harmless key comes before the bad one, so checking the first
  // entry alone would not do. In the fourth, a true child stands beside the parent.
  const Case cases[] = {
      {c, {c}, c},                    // itself
      {c, {"snippet_id_x", b}, b},    // its parent
      {c, {side, a}, a},              // an ancestor further up
      {b, {c, a}, a},                 // its parent, beside a true child
  };
  for (const Case& k : cases) {
    auto reordered = this->db->reorder_group_children(k.group, k.children);
    ASSERT_FALSE(reordered.has_value()) << k.group;
    EXPECT_EQ(reordered.error().to_string(), "Invalid operation: Cannot reorder children of " + k.group +
                                                 ": group " + k.culprit + " would contain itself");
  }
  // A refused list is not stored in part, not even its harmless entries, and it is not announced.
  EXPECT_EQ(this->dump(), before);
  EXPECT_EQ(this->notices(), (Notices{0, 0}));

  // A group that is no ancestor may be listed, even one held elsewhere, and
  // the root's own list is never a cycle for a walk.
  EXPECT_TRUE(this->db->reorder_group_children(c, {side}).has_value());
  EXPECT_TRUE(this->db->reorder_group_children(kRoot, {a, side}).has_value());
}

TYPED_TEST(GroupsTest, WalksEndOnACyclicTree) {
  // Stored cycles (written before the checks, or through raw keys):
  // A -> B -> A, and C listing itself.
  const std::string a = this->add_group(kRoot, "A");
  const std::string b = this->add_group(a, "B");
  const std::string c = this->add_group(kRoot, "C");
  const std::string s = this->add_snippet(b, "s");
  this->add_file(s, "f", "abbr");
  records::Group looped = this->group(b);
  // B now lists s and then A, while the root still lists A, so a walk from the root enters the
  // loop. put_record writes raw and is not subject to the check in reorder_group_children.
  looped.children.push_back(a);
  this->put_record(looped);
  records::Group self = this->group(c);
  self.children.push_back(c);
  this->put_record(self);

  auto triggers = reset_triggers(*this->db);
  ASSERT_TRUE(triggers.has_value());
  // Going round the loop must not add the one abbreviation a second time.
  EXPECT_EQ((*triggers)->size(), 1u);
  // The search for a descendant has to finish too, although A and B are each below the other.
  EXPECT_EQ(this->db->move_group(a, b).error().to_string(), "Invalid operation: Cannot move group to its descendant");
  auto snippets = this->db->collect_snippets_of(a);
  ASSERT_TRUE(snippets.has_value());
  // B can be reached again through A, yet its snippet is collected once.
  EXPECT_EQ(snippets->size(), 1u);
  auto exported = this->db->export_backup();
  ASSERT_TRUE(exported.has_value());

  // While A is being deleted, B leads back to A, so deletion has to cope with a group that it has
  // already met.
  ASSERT_TRUE(this->db->delete_group(a).has_value());
  EXPECT_FALSE(this->exists(a));
  EXPECT_FALSE(this->exists(b));
  EXPECT_FALSE(this->exists(s));
  ASSERT_TRUE(this->db->delete_group(c).has_value());
  // Both deleted groups must also be gone from the root's list, including C, which was in its own
  // list as well.
  EXPECT_TRUE(this->children(kRoot).empty());
}

TYPED_TEST(GroupsTest, GetGroupsListsEveryAccountsGroupsThenTheRoots) {
  const std::string b = this->add_group(kRoot, "B");
  const std::string a = this->add_group(b, "A");
  this->put_record(new_root_group("github"));
  auto groups = get_groups(*this->db);
  ASSERT_TRUE(groups.has_value());
  std::vector<std::string> keys;
  for (const auto& g : *groups) keys.push_back(g.key);
  // The order is that of the keys, not of creation: A was stored after B but comes first. The
  // roots come last because "group_id_" sorts before "group_root_id_".
  EXPECT_EQ(keys, (std::vector<std::string>{a, b, "group_root_id_github", kRoot}));

  // One record that does not parse fails the whole listing; it is not skipped.
  ASSERT_TRUE(this->db->put_raw("group_id_broken", "{").has_value());
  EXPECT_EQ(get_groups(*this->db).error().kind(), DbError::Kind::Serialization);
}

TYPED_TEST(GroupsTest, DeleteAllDataLeavesOnlyTheCurrentRootAndWhatIsNotLibrary) {
  // Changes the handle only. The local root made by the fixture stays in the store, and the wipe
  // has to remove it as a root of another account.
  this->db->set_user_id("github");
  const std::string a = this->add_group(kRoot, "A");
  const std::string s = this->add_snippet(a, "s");
  this->add_file(s, "f", "x");
  this->put_record(new_root_group("gitee"));
  ASSERT_TRUE(this->db->put_raw("sync_log_1", "{}").has_value());
  ASSERT_TRUE(this->db->put_raw("clipboard:1", "{}").has_value());
  ASSERT_TRUE(this->db->put_raw("capture_config", "{}").has_value());
  // If a first read of the settings stores anything, it happens before the dump and not between
  // the two dumps.
  ASSERT_TRUE(this->db->get_config().has_value());
  auto before = this->dump();
  const Notices notices_before = this->notices();

  ASSERT_TRUE(delete_all_data(*this->db).has_value());
  auto after = this->dump();
  // Takes the library records out of the old dump. What remains, such as sync_log_1 and
  // clipboard:1, must come through the wipe byte for byte.
  std::erase_if(before, [](const auto& kv) {
    return kv.first.starts_with("group_") || kv.first.starts_with("snippet_") || kv.first.starts_with("file_");
  });
  ASSERT_EQ(after.count("group_root_id_github"), 1u);
  // Equal to a newly made root, so it has no children left over.
  EXPECT_EQ(this->group("group_root_id_github"), new_root_group("github"));
  after.erase("group_root_id_github");
  EXPECT_EQ(after, before);
  // The wipe announces once as a whole, unlike delete_group, which announces once per group.
  EXPECT_EQ(this->notices_since(notices_before), (Notices{1, 1}));
  EXPECT_TRUE(get_triggers(*this->db)->empty());
}

// ---------------------------------------------------------------- failures

using GroupFailureTest = LibraryTest<MemoryStore>;

TEST_F(GroupFailureTest, AFailedMoveLeavesItsEarlierWrites) {
  const std::string a = add_group(kRoot, "A");
  const std::string b = add_group(kRoot, "B");
  const std::string c = add_group(a, "C");
  faults->inserts_before_failure = 1;  // the old parent is written, the target is not
  auto moved = db->move_group(c, b);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().to_string(), kInjectedText);
  // Writes are not rolled back. After the failure neither parent lists C, while C still names A as
  // its parent, and since the move stopped there, nothing was announced.
  EXPECT_TRUE(children(a).empty());
  EXPECT_TRUE(children(b).empty());
  EXPECT_EQ(group(c).super_key, a);
  EXPECT_EQ(notices(), (Notices{0, 0}));
}

TEST_F(GroupFailureTest, AFailedChangeNoticeIsReturnedAfterTheWrites) {
  const std::string a = add_group(kRoot, "A");
  // Comes from a free function and not from the handle, so the test compares it with an earlier
  // value instead of assuming a starting one.
  const auto last_change = db::last_data_change();
  // A change notice is a flush of the store, so a failing flush fails the notice while the insert
  // before it goes through.
  faults->fail_flush = true;
  auto updated = db->update_group_prefix(a, ";");
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().to_string(), kInjectedText);
  EXPECT_EQ(group(a).prefix, ";");
  EXPECT_EQ(db->triggers_published(), 0u);  // stopped before the rebuild
  EXPECT_EQ(db::last_data_change(), last_change);
}

TEST_F(GroupFailureTest, UnreadableSettingsFailARenameAfterItsWrite) {
  const std::string a = add_group(kRoot, "A");
  // A rename needs the account type to decide whether to mark snippets. It reads the settings
  // after storing the title, so the new title stays although the call fails, and no notice
  // follows.
  ASSERT_TRUE(db->put_raw(keys::kConfigShared, "not json").has_value());
  auto renamed = db->update_group_title(a, "T");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().kind(), DbError::Kind::Serialization);
  EXPECT_EQ(group(a).title, "T");
  EXPECT_EQ(notices(), (Notices{0, 0}));
}

TEST_F(GroupFailureTest, AFailedWipeStopsWhereItFailed) {
  const std::string a = add_group(kRoot, "A");
  const std::string s = add_snippet(a, "s");
  add_file(s, "f");
  faults->fail_remove = true;
  EXPECT_EQ(delete_all_data(*db).error().to_string(), kInjectedText);
  // The failed removal ends the wipe at once: the group is still there, and neither the notice nor
  // the rebuild takes place.
  EXPECT_TRUE(exists(a));
  EXPECT_EQ(notices(), (Notices{0, 0}));
}

}  // namespace
}  // namespace mq::db::testing
