// The sync records: the stored log entry and what its readers refuse, the
// add_sync_log and resolve_webdav_conflict arguments, the metadata file's
// exact text and the report texts.
#include "records/sync.hpp"

#include <gtest/gtest.h>

#include "reading.hpp"

namespace mq::records {
namespace {

using reading::Case;
using reading::text_read;

// Parses the text into a generic Value before wrapping it as command arguments, so errors found
// later carry no line and column, unlike those from text_read. The parse result is dereferenced
// unchecked: the text must be valid JSON.
CommandArgs args(std::string_view text) { return CommandArgs(*read_json<Value>(text)); }

// The failed count is 4294967295, the largest u32. The conflict's times are free text: `yesterday`
// has to pass unchanged, so nothing may parse them as dates.
const std::string kDetails =
    R"({"created":1,"updated":2,"deleted":3,"failed":4294967295,"conflicts":[{"snippetKey":"snippet_id_1",)"
    R"("snippetName":"Mail","localUpdated":"yesterday","remoteUpdated":"2024-05-01","resolution":"kept both"}]})";
// Deliberately lacks the closing brace, so that each case can append a details member or just end
// the object.
const std::string kHead =
    R"({"id":"sync_log_0f8fad5b-d9cb-469f-a165-70867728950e","timestamp":1714550400123,"action":"push",)"
    R"("status":"success","message":"Pushed 1")";

// An entry may come as an object or as an array in member order. In an object, a missing details
// reads as null and unknown members are skipped, but a repeated known member is an error.
TEST(SyncRecordsTest, StoredLogEntry) {
  // The error columns follow three rules. A bad value is reported where it starts: 1.5 follows 22
  // characters, so column 23. A missing member is reported at the closing brace, such as column 50
  // for `message`. A duplicate is reported at the end of the second key, which spans columns 65 to
  // 73.
  const std::vector<Case> cases = {
      {kHead + R"(,"details":)" + kDetails + "}", "ok: " + kHead + R"(,"details":)" + kDetails + "}"},
      {kHead + R"(,"details":null})", "ok: " + kHead + R"(,"details":null})"},
      {kHead + "}", "ok: " + kHead + R"(,"details":null})"},
      {R"({"id":"i","timestamp":-5,"action":"a","status":"s","message":"m","extra":{"x":[]}})",
       R"(ok: {"id":"i","timestamp":-5,"action":"a","status":"s","message":"m","details":null})"},
      {R"(["i",0,"a","s","m",null])",
       R"(ok: {"id":"i","timestamp":0,"action":"a","status":"s","message":"m","details":null})"},
      // an optional member at the array's end is still needed
      {R"(["i",0,"a","s","m"])", "invalid length 5, expected struct SyncLog with 6 elements at line 1 column 19"},
      {R"({"id":"i","timestamp":1.5,"action":"a","status":"s","message":"m"})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 23"},
      {R"({"id":"i","timestamp":"1","action":"a","status":"s","message":"m"})",
       "invalid type: string \"1\", expected i64 at line 1 column 23"},
      {R"({"id":"i","timestamp":1,"action":"a","status":"s"})", "missing field `message` at line 1 column 50"},
      // one bad member of the details spoils the whole entry
      {R"({"id":"i","timestamp":1,"action":"a","status":"s","message":"m",)"
       R"("details":{"created":0,"updated":0,"deleted":0,"failed":0}})",
       "missing field `conflicts` at line 1 column 122"},
      {R"({"id":"i","timestamp":1,"action":"a","status":"s","message":"m",)"
       R"("details":{"created":4294967296,"updated":0,"deleted":0,"failed":0,"conflicts":[]}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 86"},
      {R"({"id":"i","timestamp":1,"action":"a","status":"s","message":"m","message":"m"})",
       "duplicate field `message` at line 1 column 73"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_read<SyncLog>(c.in), c.out) << c.in;
}

TEST(SyncRecordsTest, AddSyncLogDetailsArgument) {
  // Folds the three outcomes of an optional argument into one string: the error text, `absent`, or
  // `ok: ` with the details written back.
  auto details = [](std::string_view value) {
    auto r = optional_arg<SyncLogDetails>(args(R"({"details":)" + std::string(value) + "}"), "add_sync_log",
                                          "details");
    // Two layers are opened in turn: the outer result says whether the argument could be read, the
    // inner optional whether it was given at all.
    if (!r) return r.error();
    return *r ? "ok: " + write_json(**r) : std::string("absent");
  };
  const std::string prefix = "invalid args `details` for command `add_sync_log`: ";
  // The object may list its members in any order, but the output keeps the declared one. In array
  // form the length must match exactly: six elements are one too many for the details, and a
  // conflict with four is refused although its fifth member, resolution, may be null. For counts,
  // 4294967296 is one past the u32 range, and 1.0 is refused for its type even though its value is
  // whole.
  const std::vector<Case> cases = {
      {"null", "absent"},
      {kDetails, "ok: " + kDetails},
      {R"({"conflicts":[],"failed":0,"deleted":0,"updated":0,"created":0})",
       R"(ok: {"created":0,"updated":0,"deleted":0,"failed":0,"conflicts":[]})"},
      {R"([1,2,3,4,[["k","n","l","r",null]]])", R"(ok: {"created":1,"updated":2,"deleted":3,"failed":4,"conflicts":)"
                                           R"([{"snippetKey":"k","snippetName":"n","localUpdated":"l",)"
                                           R"("remoteUpdated":"r","resolution":null}]})"},
      {R"([1,2,3,4,[],5])", prefix + "invalid length 6, expected fewer elements in array"},
      {R"([1,2,3,4,[["k","n","l","r"]]])",
       prefix + "invalid length 4, expected struct SyncConflict with 5 elements"},
      {R"({"created":-1,"updated":0,"deleted":0,"failed":0,"conflicts":[]})",
       prefix + "invalid value: integer `-1`, expected u32"},
      {R"({"created":4294967296,"updated":0,"deleted":0,"failed":0,"conflicts":[]})",
       prefix + "invalid value: integer `4294967296`, expected u32"},
      {R"({"created":1.0,"updated":0,"deleted":0,"failed":0,"conflicts":[]})",
       prefix + "invalid type: floating point `1.0`, expected u32"},
      {R"({"created":0,"updated":0,"deleted":0,"failed":0,"conflicts":[{"snippetKey":"k"}]})",
       prefix + "missing field `snippetName`"},
  };
  for (const auto& c : cases) EXPECT_EQ(details(c.in), c.out) << c.in;
  // A missing key counts as absent just like an explicit null, and is not an error.
  EXPECT_EQ(*optional_arg<SyncLogDetails>(args("{}"), "add_sync_log", "details"), std::nullopt);
}

TEST(SyncRecordsTest, ConflictResolutionArgument) {
  // Shows the parsed choice as its underlying number, which also pins the order of the
  // enumerators: keepLocal is 0, keepRemote 1 and merge 2.
  auto resolution = [](std::string_view value) {
    auto r = arg<ConflictResolution>(args(R"({"resolution":)" + std::string(value) + "}"),
                                     "resolve_webdav_conflict", "resolution");
    return r ? std::to_string(static_cast<int>(*r)) : r.error();
  };
  const std::string prefix = "invalid args `resolution` for command `resolve_webdav_conflict`: ";
  const std::string unknown = ", expected one of `keepLocal`, `keepRemote`, `merge`";
  // A choice may be a plain string or an object with the name as its key and null as its value.
  // Names are matched exactly, so a different case or an underscore makes an unknown variant, and
  // numbers are not taken although the enumerators have them.
  const std::vector<Case> cases = {
      {R"("keepLocal")", "0"},
      {R"("keepRemote")", "1"},
      {R"("merge")", "2"},
      {R"({"merge":null})", "2"},
      {R"("KeepLocal")", prefix + "unknown variant `KeepLocal`" + unknown},
      {R"("keep_local")", prefix + "unknown variant `keep_local`" + unknown},
      {"1", prefix + "invalid type: integer `1`, expected string or map"},
      {"null", prefix + "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolution(c.in), c.out) << c.in;
  // Since this argument is read with arg and not optional_arg, leaving it out is an error, with a
  // message that repeats the command name after the prefix.
  EXPECT_EQ(arg<ConflictResolution>(args("{}"), "resolve_webdav_conflict", "resolution").error(),
            prefix + "command resolve_webdav_conflict missing required key resolution");
}

TEST(SyncRecordsTest, MetadataFile) {
  // The negative timestamp and the quotes inside the checksum cover the sign and the escaping in
  // both output forms.
  const SyncMetadata m{"2.0.0", "9f86d081884c7d659a2feaa0c55ad015", -1, "sha256:\"x\""};
  const std::string pretty = write_pretty_json(m);
  // The pretty form indents by two spaces, puts one space after each colon and ends at the brace
  // without a newline. Unlike the camelCase records, the keys here are in snake_case.
  EXPECT_EQ(pretty,
            "{\n"
            "  \"version\": \"2.0.0\",\n"
            "  \"machine_id\": \"9f86d081884c7d659a2feaa0c55ad015\",\n"
            "  \"timestamp\": -1,\n"
            "  \"checksum\": \"sha256:\\\"x\\\"\"\n"
            "}");
  EXPECT_EQ(write_json(m),
            R"({"version":"2.0.0","machine_id":"9f86d081884c7d659a2feaa0c55ad015","timestamp":-1,)"
            R"("checksum":"sha256:\"x\""})");
  // Reading the pretty text back must give an equal record, so whitespace between tokens has no
  // effect and the escaped quotes are restored.
  EXPECT_EQ(*read_json<SyncMetadata>(pretty), m);
  // The result of get_remote_metadata without remote metadata.
  EXPECT_EQ(write_json(std::optional<SyncMetadata>()), "null");

  // When several members are missing, the first in declaration order is named: the second case
  // lacks both version and machine_id and reports version. A misspelt key such as machineId is
  // skipped as unknown, so the error appears only at the end, as a missing machine_id.
  const std::vector<Case> cases = {
      // another device's extra members are dropped
      {R"({"version":"1","machine_id":"m","timestamp":1714550400,"checksum":"c","device":{"os":"mac"}})",
       R"(ok: {"version":"1","machine_id":"m","timestamp":1714550400,"checksum":"c"})"},
      {R"({"checksum":"c","timestamp":1})", "missing field `version` at line 1 column 30"},
      {R"({"version":"1","machine_id":"m","checksum":"c"})", "missing field `timestamp` at line 1 column 47"},
      {R"({"version":"1","machine_id":"m","timestamp":1714550400000.0,"checksum":"c"})",
       "invalid type: floating point `1714550400000.0`, expected i64 at line 1 column 45"},
      {R"({"version":"1","machineId":"m","timestamp":1,"checksum":"c"})",
       "missing field `machine_id` at line 1 column 60"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_read<SyncMetadata>(c.in), c.out) << c.in;
}

TEST(SyncRecordsTest, ReportTexts) {
  // Four different kinds of count are given as 1, 0, 2, 1, so the zero for updated shows that
  // empty counts are still written.
  const CloudSyncReport report{false, "sync", "Synced: 1 created, 1 failed", SyncStats{1, 0, 2, 1}, 1714550400};
  EXPECT_EQ(write_json(report),
            R"({"success":false,"action":"sync","message":"Synced: 1 created, 1 failed",)"
            R"("stats":{"created":1,"updated":0,"deleted":2,"failed":1},"timestamp":1714550400})");
  // The debug text uses the C++ style member names without quotes, puts quotes around strings
  // only, and nests the stats in the same form.
  EXPECT_EQ(report.debug_string(),
            "CloudSyncReport { success: false, action: \"sync\", message: \"Synced: 1 created, 1 failed\", "
            "stats: SyncStats { created: 1, updated: 0, deleted: 2, failed: 1 }, timestamp: 1714550400 }");

  WebDavSyncResult result{true, "none", "Already in sync", 1714550400, std::nullopt, std::nullopt, std::nullopt};
  // Unset times are written as null, but an unset conflict is left out entirely, so a reader can
  // tell a conflict by the key's presence.
  EXPECT_EQ(write_json(result),
            R"({"success":true,"action":"none","message":"Already in sync","timestamp":1714550400,)"
            R"("localTime":null,"remoteTime":null})");
  // Now everything is set, and the values 10, 9 and 8 tell timestamp, localTime and remoteTime
  // apart. The conflict object comes last.
  result = {false, "conflict", "Both changed", 10, 9, 8, ConflictInfo{10, 8, "local-id", "remote-id", "lc", "rc"}};
  EXPECT_EQ(write_json(result),
            R"({"success":false,"action":"conflict","message":"Both changed","timestamp":10,"localTime":9,)"
            R"("remoteTime":8,"conflict":{"localTimestamp":10,"remoteTimestamp":8,"localMachineId":"local-id",)"
            R"("remoteMachineId":"remote-id","localChecksum":"lc","remoteChecksum":"rc"}})");
  // Left out of generic documents too.
  EXPECT_FALSE(to_value(WebDavSyncResult{}).contains("conflict"));
}

}  // namespace
}  // namespace mq::records
