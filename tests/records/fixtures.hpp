// Small records shaped like the program's, covering every kind of member the
// kit carries. Shared by the kit, round-trip and fuzz tests.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/kit.hpp"

namespace mq::records::fixtures {

// The enumerators have no explicit values, so they count from 0 and match the positions in the
// spelling list. Reordering one without the other would swap the JSON names.
enum class Version { Server, Mobile };
// The unnamed parameter only selects the overload for the enumeration; its value is not read.
constexpr std::array<std::string_view, 2> json_spellings(Version) { return {"server", "mobile"}; }

enum class Format { Hex, Rgb, Hsl, Oklch };
constexpr std::array<std::string_view, 4> json_spellings(Format) { return {"hex", "rgb", "hsl", "oklch"}; }

// A single enumerator, the smallest enumeration possible. Entry holds it as an optional member.
enum class Only { One };
constexpr std::array<std::string_view, 1> json_spellings(Only) { return {"one"}; }

// Every member falls back: an empty object or array is a whole record.
struct Models {
  std::string dir = "models";
  bool auto_download = true;
  Version version = Version::Server;

  static const RecordDef& json_def() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The JSON names are independent of the C++ ones: dir is modelsDir and version is
    // paddleModelVersion.
    static const RecordDef def = RecordDef::of<Models>("OcrModelConfig", {
        fallback<&Models::dir>("modelsDir"),
        fallback<&Models::auto_download>("autoDownload"),
        fallback<&Models::version>("paddleModelVersion"),
    });
    return def;
  }
  // Compares all the members, so a round trip that loses or alters one is noticed.
  friend bool operator==(const Models&, const Models&) = default;
};

// id and args have to be present, the other three may be missing. Reading {"id":"x"} therefore
// fails with a missing field `args`.
struct Runtime {
  std::string id;
  std::vector<std::string> args;
  std::optional<std::string> file_extension;  // absent, also beyond an array's end
  std::string execute_mode = "inline";
  bool enabled = true;

  static const RecordDef& json_def() {
    // The name given to the definition is CustomRuntime, not that of the struct.
    static const RecordDef def = RecordDef::of<Runtime>("CustomRuntime", {
        required<&Runtime::id>("id"),
        required<&Runtime::args>("args"),
        fallback<&Runtime::file_extension>("fileExtension"),
        fallback<&Runtime::execute_mode>("executeMode"),
        fallback<&Runtime::enabled>("enabled"),
    });
    return def;
  }
  friend bool operator==(const Runtime&, const Runtime&) = default;
};

// Required, optional and fallback members; nested records and lists.
struct Settings {
  std::string name;
  std::optional<std::string> key;
  std::string version;
  std::int32_t auto_sync_second = 0;
  std::string capture_hotkey = "Alt+Shift+S";
  std::uint32_t daily_goal = 20;
  // Holds Runtime and Models by value, so both structs have to be defined before this one.
  std::vector<Runtime> runtimes;
  Models models;

  static const RecordDef& json_def() {
    // key may be absent and then stays empty, whereas captureHotkey and the members after it have
    // a value to fall back on. autoSyncSecond is required even though its field has an
    // initializer.
    static const RecordDef def = RecordDef::of<Settings>("Settings", {
        required<&Settings::name>("name"),
        optional<&Settings::key>("key"),
        required<&Settings::version>("version"),
        required<&Settings::auto_sync_second>("autoSyncSecond"),
        fallback<&Settings::capture_hotkey>("captureHotkey"),
        fallback<&Settings::daily_goal>("dailyGoal"),
        fallback<&Settings::runtimes>("customRuntimes"),
        fallback<&Settings::models>("ocrModelConfig"),
    });
    return def;
  }
  friend bool operator==(const Settings&, const Settings&) = default;
};

// Optional members left out when absent, an enumeration and a time stamp.
struct Item {
  std::string id;
  Format format = Format::Hex;
  UtcTime create_time;
  bool favorite = false;
  // When this is empty the written object has no width key at all, rather than a null one; x and
  // note behave alike.
  std::optional<std::uint32_t> width;
  std::optional<std::int32_t> x;
  std::optional<std::string> note;

  static const RecordDef& json_def() {
    static const RecordDef def = RecordDef::of<Item>("Item", {
        required<&Item::id>("id"),
        required<&Item::format>("format"),
        required<&Item::create_time>("createTime"),
        fallback<&Item::favorite>("favorite"),
        omitted_when_absent<&Item::width>("width"),
        omitted_when_absent<&Item::x>("x"),
        omitted_when_absent<&Item::note>("note"),
    });
    return def;
  }
  friend bool operator==(const Item&, const Item&) = default;
};

// Maps, generic values and floating-point members.
struct Stats {
  // An ordered map, so entries are visited by key and not in the order they were read, and a key
  // occurs once.
  std::map<std::string, std::uint64_t> usage;
  Value details;
  std::optional<double> confidence;
  float duration = 0;
  std::int64_t timestamp = 0;

  static const RecordDef& json_def() {
    // The first two keys are spelled with underscores, unlike the camel case of the other records
    // here.
    static const RecordDef def = RecordDef::of<Stats>("Stats", {
        required<&Stats::usage>("snippet_usage"),
        required<&Stats::details>("structured_data"),
        optional<&Stats::confidence>("confidence"),
        fallback<&Stats::duration>("duration"),
        fallback<&Stats::timestamp>("timestamp"),
    });
    return def;
  }
  // Compares floating-point members by value, so a NaN would make a record unequal to itself. The
  // generator draws finite numbers for this reason to matter little: such records stay comparable.
  friend bool operator==(const Stats&, const Stats&) = default;
};

// A record whose object holds a nested record's members directly.
struct Entry {
  Runtime runtime;
  std::string group_key;
  std::optional<Only> only;

  static const RecordDef& json_def() {
    // flatten takes no name, because the members of runtime stand beside the entry's own:
    // {"id":"x","args":[],"groupKey":"g"} is a complete entry. A member added to Runtime must not
    // reuse groupKey or only.
    static const RecordDef def = RecordDef::of<Entry>("Entry", {
        flatten<&Entry::runtime>(),
        required<&Entry::group_key>("groupKey"),
        optional<&Entry::only>("only"),
    });
    return def;
  }
  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace mq::records::fixtures
