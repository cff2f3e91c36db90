// The library's records: member names and order, reading fallbacks, the
// command arguments and their failure texts, and the gist description.
#include "records/library.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace mq::records {
namespace {

// The parse result is dereferenced unchecked, so the text has to be valid JSON; a malformed
// literal here breaks the test itself instead of giving an argument failure.
CommandArgs args(std::string_view text) { return CommandArgs(*read_json<Value>(text)); }

// Compact text with the members in declared order, exactly as the writer emits it. Tests compare
// written output with it byte for byte and also cut pieces out by search and length, so spacing,
// order and the final position of `syncEnabled` all matter.
const std::string kGroup =
    R"({"key":"group_id_1","superKey":"group_root_id_local","title":"Mail","isLeaf":false,)"
    R"("children":["snippet_id_2","group_id_3"],"description":"","prefix":";","expandIn":{"type":"-","value":["x.exe"]},)"
    R"("expandWhen":null,"syncEnabled":false})";

TEST(GroupRecordTest, StoredTextRoundTrips) {
  const Group g = *read_json<Group>(kGroup);
  EXPECT_EQ(g.children.size(), 2u);
  EXPECT_EQ(g.expand_in, (ExpandIn{"-", {"x.exe"}}));
  EXPECT_FALSE(g.sync_enabled);
  EXPECT_EQ(write_json(g), kGroup);
  // The same members in another order, with unknown ones, write back alike.
  EXPECT_EQ(write_json(*read_json<Group>(
                R"({"syncEnabled":false,"expandIn":{"value":["x.exe"],"type":"-"},"zzz":[{}],"prefix":";",)"
                R"("description":"","children":["snippet_id_2","group_id_3"],"isLeaf":false,"title":"Mail",)"
                R"("superKey":"group_root_id_local","key":"group_id_1"})")),
            kGroup);
}

TEST(GroupRecordTest, ReadingRules) {
  std::string without_sync = kGroup;
  // The 20 characters include the leading comma, because the last member is removed and the rest
  // must remain valid JSON. The stored value is false, so reading true shows that the fallback was
  // used.
  without_sync.replace(without_sync.find(R"(,"syncEnabled":false)"), 20, "");
  EXPECT_TRUE(read_json<Group>(without_sync)->sync_enabled);

  std::string null_sync = kGroup;
  // Searching for `false}` with its brace skips `isLeaf`, whose false is followed by a comma. Only
  // the 5 letters are replaced, so the brace stays. A null that is present is a type failure,
  // while a missing member falls back to true.
  null_sync.replace(null_sync.find("false}"), 5, "null");
  EXPECT_EQ(read_json<Group>(null_sync).error().message(), "invalid type: null, expected a boolean");

  std::string without_when = kGroup;
  // Removes 18 characters including the trailing comma. The absent member reads as empty and is
  // written back as null, which restores the full text.
  without_when.replace(without_when.find(R"("expandWhen":null,)"), 18, "");
  EXPECT_EQ(write_json(*read_json<Group>(without_when)), kGroup);

  // A missing member is noticed only once the object ends, so the position is that of the closing
  // brace, the 96th character of this text.
  EXPECT_EQ(read_json<Group>(R"({"key":"k","superKey":"s","title":"t","isLeaf":true,"children":[],)"
                             R"("description":"d","prefix":""})")
                .error()
                .to_string(),
            "missing field `expandIn` at line 1 column 96");
  EXPECT_EQ(read_json<ExpandIn>(R"({"type":"*"})").error().to_string(), "missing field `value` at line 1 column 12");
  // An array is accepted as a record whose elements are the members in declared order. The 1
  // therefore stands for `key`, and the failure points at that element in column 2.
  EXPECT_EQ(read_json<Group>("[1]").error().to_string(),
            "invalid type: integer `1`, expected a string at line 1 column 2");
  // Eight elements reach up to `expandIn`. The next member, `expandWhen`, may be left out of an
  // object but not of the array form, so the read fails with the length 8 at the closing bracket
  // in column 37.
  EXPECT_EQ(read_json<Group>(R"(["k","s","t",true,[],"d","",["*",[]]])").error().to_string(),
            "invalid length 8, expected struct Group with 10 elements at line 1 column 37");
}

TEST(GroupRecordTest, ValueFormsForTheBackup) {
  const Group g = *read_json<Group>(kGroup);
  const Value v = to_value(g);
  // The generic value sorts its keys, so `children` comes first here, whereas writing the record
  // directly keeps the declared order. Text made by one path can't be compared with text made by
  // the other.
  EXPECT_EQ(write_json(v),
            R"({"children":["snippet_id_2","group_id_3"],"description":"","expandIn":{"type":"-","value":["x.exe"]},)"
            R"("expandWhen":null,"isLeaf":false,"key":"group_id_1","prefix":";","superKey":"group_root_id_local",)"
            R"("syncEnabled":false,"title":"Mail"})");
  EXPECT_EQ(*from_value<Group>(v), g);
  // Nine elements are enough: the null fills `expandWhen`, and the tenth member, `syncEnabled`,
  // falls back to true.
  EXPECT_EQ(*from_value<Group>(*read_json<Value>(R"(["k","s","t",true,[],"d","",["*",[]],null])")),
            (Group{"k", "s", "t", true, {}, "d", "", ExpandIn{"*", {}}, std::nullopt, true}));
}

TEST(ExpandInTest, ModeIsDecidedByTheWholeType) {
  // Only the exact one-character texts `-`, `@` and `^` select a special mode. The empty text,
  // unknown letters and doubled signs such as `--` all give Always, so a check of just the first
  // character would fail here.
  const std::pair<std::string, ExpandIn::Mode> cases[] = {
      {"*", ExpandIn::Mode::Always},    {"", ExpandIn::Mode::Always},   {"a", ExpandIn::Mode::Always},
      {"--", ExpandIn::Mode::Always},   {"^^", ExpandIn::Mode::Always}, {"-", ExpandIn::Mode::DenyList},
      {"@", ExpandIn::Mode::AllowList}, {"^", ExpandIn::Mode::Never},
  };
  for (const auto& [type, mode] : cases) {
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments. Each type is tried with a filled and an empty list, since the mode must not
    // depend on the list: an empty deny list is still a DenyList.
    EXPECT_EQ((ExpandIn{type, {"x.exe"}}.mode()), mode) << type;
    EXPECT_EQ((ExpandIn{type, {}}.mode()), mode) << type;
  }
}

TEST(ExpandInTest, CommandArgument) {
  // Other arguments of the command, such as `key`, are ignored when this one is picked out.
  EXPECT_EQ(*ExpandIn::from_command_arg(args(R"({"key":"g","expandIn":{"type":"@","value":["a"]}})")),
            (ExpandIn{"@", {"a"}}));
  EXPECT_EQ(*ExpandIn::from_command_arg(args(R"({"expandIn":["^",[]]})")), (ExpandIn{"^", {}}));
  // Argument failures name the argument and the command and carry no line or column, unlike
  // failures from reading text.
  EXPECT_EQ(ExpandIn::from_command_arg(args(R"({"expandIn":{"type":"*"}})")).error(),
            "invalid args `expandIn` for command `update_group_expand_in`: missing field `value`");
  EXPECT_EQ(ExpandIn::from_command_arg(args(R"({"expandIn":["*"]})")).error(),
            "invalid args `expandIn` for command `update_group_expand_in`: invalid length 1, expected struct "
            "ExpandIn with 2 elements");
}

// Member names here are all lower case, as in `createdat` and `rawurl`, and differ from the C++
// field names. `updatedat` holds no real time, which shows that the stamps are kept as plain text.
const std::string kSnippet =
    R"({"key":"snippet_id_1","gid":null,"superKey":"group_id_1","description":"Greeting","files":["file_id_1"],)"
    R"("createdat":"2024-05-01T08:00:00.123456700+00:00","updatedat":"yesterday","public":true,"flag":2,)"
    R"("rawurl":null})";

TEST(SnippetRecordTest, LowerCaseNamesAndOptionalMembers) {
  const Snippet s = *read_json<Snippet>(kSnippet);
  EXPECT_EQ(s.created_at, "2024-05-01T08:00:00.123456700+00:00");
  EXPECT_EQ(s.updated_at, "yesterday");  // any text reads
  EXPECT_TRUE(s.is_public);
  EXPECT_EQ(s.flag, kSnippetChanged);
  EXPECT_EQ(write_json(s), kSnippet);

  // gid and rawurl left out read as absent and are written back as null.
  std::string without = kSnippet;
  // `gid` goes with its trailing comma (11 characters) and `rawurl`, the last member, with its
  // leading one (14), so the object stays valid after both cuts.
  without.replace(without.find(R"("gid":null,)"), 11, "");
  without.replace(without.find(R"(,"rawurl":null)"), 14, "");
  EXPECT_EQ(write_json(*read_json<Snippet>(without)), kSnippet);

  std::string camel = kSnippet;
  // The camel-case name counts as an unknown member and is skipped, so the failure reports the
  // lower-case name as missing.
  camel.replace(camel.find("createdat"), 9, "createdAt");
  EXPECT_EQ(read_json<Snippet>(camel).error().message(), "missing field `createdat`");
  // The nine elements lack only `rawurl`. It may be absent from an object, but the array form
  // needs a place for it, even if that holds null.
  EXPECT_EQ(read_json<Snippet>(R"(["k",null,"s","d",[],"c","u",false,-1])").error().message(),
            "invalid length 9, expected struct Snippet with 10 elements");
  // The flag is signed, and -1 reads unchanged.
  EXPECT_EQ(*read_json<Snippet>(R"(["k","g","s","d",[],"c","u",false,-1,"r"])"),
            (Snippet{"k", "g", "s", "d", {}, "c", "u", false, -1, "r"}));
}

TEST(SnippetRecordTest, TimeStampsEndInAnOffset) {
  const UtcTime t{1714550400, 0};  // 2024-05-01T08:00:00Z
  EXPECT_EQ(Snippet::format_time(t), "2024-05-01T08:00:00+00:00");
  // The second field counts nanoseconds. Zero gives no fraction, 120'000'000 gives three digits
  // and 123'456'700 gives nine with its trailing zeros kept. The offset is spelled `+00:00`, not
  // `Z`.
  EXPECT_EQ(Snippet::format_time({t.seconds, 120'000'000}), "2024-05-01T08:00:00.120+00:00");
  EXPECT_EQ(Snippet::format_time({t.seconds, 123'456'700}), "2024-05-01T08:00:00.123456700+00:00");
}

// `size` is a text even though it looks like a number, `valid` is 0 so that it differs from the
// fallback, and the quotes within `content` make the round trip cover escaping.
const std::string kFile =
    R"({"key":"file_id_1","superKey":"snippet_id_1","filename":"hi.txt","type":null,"language":null,)"
    R"("size":"12","content":"Hello \"you\"","env":"plain","abbr":";hi","abbrMatch":null,"valid":0})";

TEST(FileRecordTest, ReadingRules) {
  const File f = *read_json<File>(kFile);
  EXPECT_EQ(f.size, "12");
  EXPECT_EQ(f.valid, kFileDeleted);
  EXPECT_EQ(write_json(f), kFile);  // 0 stays 0

  std::string without_valid = kFile;
  // Cutting the 10 characters with the leading comma leaves `valid` out, and the file then reads
  // as live, not as deleted.
  without_valid.replace(without_valid.find(R"(,"valid":0)"), 10, "");
  EXPECT_EQ(read_json<File>(without_valid)->valid, kFileLive);

  std::string numeric_size = kFile;
  // The search includes the quotes, so the replacement turns the text into a bare number. Numbers
  // are not converted to text.
  numeric_size.replace(numeric_size.find(R"("12")"), 4, "12");
  EXPECT_EQ(read_json<File>(numeric_size).error().message(), "invalid type: integer `12`, expected a string");

  std::string null_valid = kFile;
  null_valid.replace(null_valid.find(R"("valid":0)"), 9, R"("valid":null)");
  EXPECT_EQ(read_json<File>(null_valid).error().message(), "invalid type: null, expected i32");
  // Nine elements end before `abbrMatch`, which the array form requires. Adding a null for it, as
  // in the last check, leaves just `valid` missing, and that falls back to 1.
  EXPECT_EQ(read_json<File>(R"(["k","s","f",null,null,null,"c","plain",""])").error().message(),
            "invalid length 9, expected struct File with 11 elements");
  EXPECT_EQ(read_json<File>(R"(["k","s","f",null,null,null,"c","plain","",null])")->valid, 1);
}

TEST(FileRecordTest, CommandArguments) {
  const std::string file = R"({"file":)" + kFile + "}";
  // The argument is read from a generic value while the expected record comes from text, so this
  // also checks that both readers agree.
  EXPECT_EQ(*File::from_command_arg(args(file)), *read_json<File>(kFile));
  // Several members are missing here; the failure names the first of them in declared order after
  // `key`.
  EXPECT_EQ(File::from_command_arg(args(R"({"file":{"key":"k"}})")).error(),
            "invalid args `file` for command `update_file`: missing field `superKey`");

  // The input for creating a file has no `key`, `superKey` or `valid`. The optional members left
  // out here come back as null in the written text.
  const FileInput input =
      *FileInput::from_command_arg(args(R"({"file":{"filename":"a.py","size":"1 KB","content":"x=1",)"
                                        R"("env":"python","abbr":""}})"));
  EXPECT_EQ(write_json(input),
            R"({"filename":"a.py","type":null,"language":null,"size":"1 KB","content":"x=1","env":"python",)"
            R"("abbr":"","abbrMatch":null})");
  EXPECT_EQ(FileInput::from_command_arg(args(R"({"file":{"filename":"a","size":1,"content":"","env":"","abbr":""}})"))
                .error(),
            "invalid args `file` for command `create_file`: invalid type: integer `1`, expected a string");
  // The null in fourth place is accepted, so `size` is optional here but must be a text when
  // given. Reading stops at the seventh member, `abbr`, hence the length 6.
  EXPECT_EQ(FileInput::from_command_arg(args(R"({"file":["a",null,null,null,"c","plain"]})")).error(),
            "invalid args `file` for command `create_file`: invalid length 6, expected struct FileInput with 8 "
            "elements");
  // When the whole argument is absent, the reason after the usual prefix names the command and the
  // key again. A near miss such as `files` doesn't count as `file`.
  EXPECT_EQ(FileInput::from_command_arg(args(R"({"files":{}})")).error(),
            "invalid args `file` for command `create_file`: command create_file missing required key file");
}

TEST(TriggerEntryTest, IsOneFlatObject) {
  // The file's members come first, at the top level and in their own order, and the group's
  // members follow. There is no nested file object, so a member added to the file record also
  // shows up in this text.
  TriggerEntry e{*read_json<File>(kFile), "group_id_1", ";", ExpandIn{"-", {"x.exe"}}, std::nullopt, ";;hi"};
  EXPECT_EQ(write_json(e),
            R"({"key":"file_id_1","superKey":"snippet_id_1","filename":"hi.txt","type":null,"language":null,)"
            R"("size":"12","content":"Hello \"you\"","env":"plain","abbr":";hi","abbrMatch":null,"valid":0,)"
            R"("groupKey":"group_id_1","prefix":";","expandIn":{"type":"-","value":["x.exe"]},"expandWhen":null,)"
            R"("abbrPrefix":";;hi"})");
  EXPECT_EQ(write_json(std::vector<TriggerEntry>{}), "[]");
}

TEST(RawSnippetTest, ReadingRules) {
  // One list mixes both forms of a file, an object and an array of all eight members, since the
  // form is chosen for each element separately. `gid` and `rawurl` are missing and read as absent.
  const RawSnippet s = *read_json<RawSnippet>(
      R"({"public":false,"description":"d","files":[{"filename":"a","content":"c","env":"plain","abbr":"x"},)"
      R"(["b",null,"md","3","c2","sh","y","right"]]})");
  EXPECT_EQ(s.gid, std::nullopt);
  EXPECT_EQ(s.raw_url, std::nullopt);
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[1], (RawFile{"b", std::nullopt, "md", "3", "c2", "sh", "y", "right"}));

  // `public` has no fallback: leaving it out fails rather than picking a visibility.
  EXPECT_EQ(read_json<RawSnippet>(R"({"gid":"g","files":[],"description":"d"})").error().message(),
            "missing field `public`");
  EXPECT_EQ(read_json<RawSnippet>(R"({"public":true,"files":[["a","b"]],"description":"d"})").error().message(),
            "invalid length 2, expected struct RawFile with 8 elements");
  // The four elements leave out only the last member, and that is enough to fail the array form.
  EXPECT_EQ(read_json<RawSnippet>(R"([null,true,[],"d"])").error().message(),
            "invalid length 4, expected struct RawSnippet with 5 elements");
  EXPECT_EQ(read_json<RawSnippet>(R"("x")").error().message(),
            R"(invalid type: string "x", expected struct RawSnippet)");
}

TEST(SearchFilterTest, DefaultsAndTheArgument) {
  // An empty object reads as the default filter, so each member has a fallback equal to its
  // initial value.
  EXPECT_EQ(*from_value<SearchFilter>(Value::object()), SearchFilter{});
  EXPECT_EQ(write_json(SearchFilter{}), R"({"scope":[],"includeFiles":"","excludeFiles":"","ignoreCase":false})");

  // The star unwraps the result, so what is compared is the optional filter. A missing argument
  // and a null one both succeed with no filter, unlike the required `file` argument above.
  EXPECT_EQ(*deserialize_search_filter(args(R"({"query":"q"})")), std::nullopt);
  EXPECT_EQ(*deserialize_search_filter(args(R"({"filter":null})")), std::nullopt);
  EXPECT_EQ(*deserialize_search_filter(args(R"({"filter":{"scope":["content"],"ignoreCase":true}})")),
            (SearchFilter{{"content"}, "", "", true}));
  // Null is accepted only for the filter as a whole; a null member inside it is a type failure.
  EXPECT_EQ(deserialize_search_filter(args(R"({"filter":{"ignoreCase":null}})")).error(),
            "invalid args `filter` for command `search_snippets`: invalid type: null, expected a boolean");
  EXPECT_EQ(deserialize_search_filter(args(R"({"filter":"all"})")).error(),
            "invalid args `filter` for command `search_snippets`: invalid type: string \"all\", expected struct "
            "SearchFilter");
}

TEST(DescriptionEncodeTest, Encode) {
  // Fills just the three fields that the encoded text depends on.
  auto file = [](std::string name, std::string env, std::string abbr) {
    File f;
    f.filename = std::move(name);
    f.env = std::move(env);
    f.abbr = std::move(abbr);
    return f;
  };
  const std::vector<File> files{file("a.txt", "plain", ";a"), file("b.py", "python", ""), file("a.txt", "rich", ";A")};
  // Three files give two entries, because names are the keys: the second `a.txt` replaces both the
  // env and the abbr of the first. The description itself is not escaped, even where it contains
  // the separator.
  const std::string encoded = DescriptionEncode::encode("Mail |-| replies", files, "Work/Mail");
  EXPECT_EQ(encoded,
            R"(Mail |-| replies|-|{"files":{"a.txt":{"env":"rich","abbr":";A"},"b.py":{"env":"python","abbr":""}},)"
            R"("tag":"Work/Mail"})");
  // The separator and the JSON part are written even when there is nothing to store.
  EXPECT_EQ(DescriptionEncode::encode("", {}, ""), R"(|-|{"files":{},"tag":""})");

  // Read back from behind the last separator here, as the description holds one.
  const auto read = read_json<DescriptionEncode>(encoded.substr(encoded.rfind("|-|") + 3));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->files.at("a.txt"), (SimpleFile{"rich", ";A"}));
  EXPECT_EQ(read->tag, "Work/Mail");
}

TEST(DescriptionEncodeTest, ReadingRules) {
  // The repeated name carries its members in the other order, so the check also shows that the
  // inner objects are read by name.
  const auto twice = read_json<DescriptionEncode>(
      R"({"files":{"a":{"env":"plain","abbr":"x"},"a":{"abbr":"y","env":"sh"}},"tag":""})");
  EXPECT_EQ(twice->files.at("a"), (SimpleFile{"sh", "y"}));  // a name given twice keeps the later value
  EXPECT_EQ(read_json<DescriptionEncode>(R"({"files":{}})").error().message(), "missing field `tag`");
  EXPECT_EQ(read_json<DescriptionEncode>(R"({"files":{"a":{"env":"plain"}},"tag":""})").error().message(),
            "missing field `abbr`");
  EXPECT_EQ(read_json<DescriptionEncode>(R"({"files":{"a":["plain"]},"tag":""})").error().message(),
            "invalid length 1, expected struct SimpleFile with 2 elements");
  // The single element fills `files` with an empty map, and the failure is for the missing `tag`.
  EXPECT_EQ(read_json<DescriptionEncode>(R"([{}])").error().message(),
            "invalid length 1, expected struct DescriptionEncode with 2 elements");
}

}  // namespace
}  // namespace mq::records
