// Records of the snippet library: the stored Group, Snippet and File, the
// trigger list's entry, the inputs of the library commands, and the JSON that
// cloud sync keeps in a gist's description.
//
// Each stored record is the compact JSON text of its record under its own
// key; the member tables in library.cpp fix the JSON names, their order and
// what a reader does with a missing member (see kit.hpp for reading and
// writing). A record's default member initialisers are its reading
// fallbacks; the library's operations fill every other member themselves.
//
// Note the member names that break the camelCase rule: a snippet's
// "createdat", "updatedat" and "rawurl" are all lower case. A file's `size`
// is a text, never a number.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/command_args.hpp"
#include "records/datetime.hpp"
#include "records/kit.hpp"

namespace mq::records {

// In which applications a group's abbreviations expand.
struct ExpandIn {
  std::string type;                // the mode, see mode()
  std::vector<std::string> value;  // the applications a deny or allow list names

  enum class Mode { Always, DenyList, AllowList, Never };
  // "-" a deny list, "@" an allow list, "^" never; any other text (new
  // groups use "*", but also "", another character or a longer text)
  // expands everywhere. A deny or allow list with an empty `value` expands
  // everywhere too; matching the foreground application is the expansion
  // engine's job.
  Mode mode() const;

  // The argument `expandIn` of update_group_expand_in.
  static base::Result<ExpandIn, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const ExpandIn&, const ExpandIn&) = default;
};

// A node of the library's tree of groups.
struct Group {
  std::string key;        // its own store key
  std::string super_key;  // the parent group's key
  std::string title;
  bool is_leaf = false;
  std::vector<std::string> children;  // sub-group and snippet keys, in order
  std::string description;
  std::string prefix;  // put before the abbreviations of the group's snippets
  ExpandIn expand_in;
  std::optional<std::string> expand_when;  // kept for the front end; never consulted
  bool sync_enabled = true;                // false: cloud sync leaves the group out

  static const RecordDef& json_def();
  friend bool operator==(const Group&, const Group&) = default;
};

// Cloud sync state of a snippet.
enum SnippetFlag : std::int32_t {
  kSnippetSynced = 0,
  kSnippetNew = 1,      // not yet uploaded
  kSnippetChanged = 2,  // changed since the last upload
  kSnippetDeleted = 3,  // deleted locally, kept until its gist is deleted
};

struct Snippet {
  std::string key;                 // its own store key
  std::optional<std::string> gid;  // its gist, once cloud sync made one
  std::string super_key;           // the group whose children hold it
  std::string description;
  std::vector<std::string> files;  // file keys, in order
  std::string created_at;          // date-time texts, see format_time; read as any text
  std::string updated_at;
  bool is_public = false;  // whether its gist is public
  std::int32_t flag = kSnippetSynced;
  std::optional<std::string> raw_url;  // recorded by cloud sync

  // The library's time stamps: RFC 3339 in UTC with the offset written
  // "+00:00" (never "Z") and a fraction of 3, 6 or 9 digits only when the
  // second has one.
  static std::string format_time(UtcTime t);

  static const RecordDef& json_def();
  friend bool operator==(const Snippet&, const Snippet&) = default;
};

// Values of File::valid.
enum FileValidity : std::int32_t {
  kFileDeleted = 0,  // deleted on a cloud account, kept until the gist drops it
  kFileLive = 1,
};

// One file of a snippet.
struct File {
  std::string key;        // its own store key
  std::string super_key;  // the snippet it belongs to
  std::string filename;   // also its name in the gist
  std::optional<std::string> type;
  std::optional<std::string> language;
  std::optional<std::string> size;  // a text, not a number
  std::string content;              // the text it expands to, or the script to run
  // How `content` is used: "plain" or "rich" text, a script language
  // ("sh", "python", "js", "powershell", ... compared without case), or the
  // id of a custom runtime. The code runner decides.
  std::string env;
  std::string abbr;                       // "" means no trigger
  std::optional<std::string> abbr_match;  // kept; matching follows the settings
  std::int32_t valid = kFileLive;

  // The argument `file` of update_file.
  static base::Result<File, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const File&, const File&) = default;
};

// One entry of the in-memory trigger list: a file with its group's rule.
// Written (flat: the file's members stand directly in the object) as the
// result of get_triggers and reset_triggers; never stored.
struct TriggerEntry {
  File file;
  std::string group_key;
  std::string prefix;  // the group's prefix
  ExpandIn expand_in;
  std::optional<std::string> expand_when;
  std::string abbr_prefix;  // prefix + abbr: what typed text is matched against

  static const RecordDef& json_def();
  friend bool operator==(const TriggerEntry&, const TriggerEntry&) = default;
};

// The argument `file` of create_file; the library adds the keys and validity.
struct FileInput {
  std::string filename;
  std::optional<std::string> type;
  std::optional<std::string> language;
  std::optional<std::string> size;
  std::string content;
  std::string env;
  std::string abbr;
  std::optional<std::string> abbr_match;

  static base::Result<FileInput, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const FileInput&, const FileInput&) = default;
};

// A file of a RawSnippet: the members of FileInput under its own name.
struct RawFile {
  std::string filename;
  std::optional<std::string> type;
  std::optional<std::string> language;
  std::optional<std::string> size;
  std::string content;
  std::string env;
  std::string abbr;
  std::optional<std::string> abbr_match;

  static const RecordDef& json_def();
  friend bool operator==(const RawFile&, const RawFile&) = default;
};

// A new snippet with its files, given as JSON text (the argument rawSnippet
// of create_snippet, also built by cloud sync from a gist). Read with
// read_json<RawSnippet>.
struct RawSnippet {
  std::optional<std::string> gid;
  bool is_public = false;
  std::vector<RawFile> files;
  std::string description;
  std::optional<std::string> raw_url;

  static const RecordDef& json_def();
  friend bool operator==(const RawSnippet&, const RawSnippet&) = default;
};

// The filter of search_snippets; every member falls back, so {} is the
// filter with every default.
struct SearchFilter {
  std::vector<std::string> scope;  // names of the texts to search in
  std::string include_files;       // a file name one file must contain
  std::string exclude_files;       // a file name no file may contain
  bool ignore_case = false;

  static const RecordDef& json_def();
  friend bool operator==(const SearchFilter&, const SearchFilter&) = default;
};

// The argument `filter` of search_snippets: absent (left out or null) means
// no filter.
base::Result<std::optional<SearchFilter>, std::string> deserialize_search_filter(const CommandArgs& args);

// What a gist file cannot hold itself.
struct SimpleFile {
  std::string env;
  std::string abbr;

  static const RecordDef& json_def();
  friend bool operator==(const SimpleFile&, const SimpleFile&) = default;
};

// The JSON that follows "|-|" in a gist's description.
struct DescriptionEncode {
  // By file name. Readers must not depend on the order of the members.
  std::map<std::string, SimpleFile> files;
  // The titles of the snippet's group and its ancestors below the root,
  // joined with "/".
  std::string tag;

  static constexpr std::string_view kSeparator = "|-|";

  // `description` unchanged (a "|-|" inside it is not escaped), then "|-|",
  // then the compact JSON of the files' env and abbr and the tag. A later
  // file of the same name replaces an earlier one. Writing cannot fail.
  static std::string encode(std::string_view description, std::span<const File> files, std::string_view tag);

  static const RecordDef& json_def();
  friend bool operator==(const DescriptionEncode&, const DescriptionEncode&) = default;
};

}  // namespace mq::records
