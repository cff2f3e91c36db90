/*
 * Builds the member tables through which the record engine reads and writes the library's records,
 * and adds a few helpers for expansion modes, command arguments, time stamps and gist
 * descriptions. A table is built the first time its json_def() runs and then shared by later
 * calls. Building one table can pull in another, as TriggerEntry takes over the members of File.
 * The encoder at the end relies on two of these tables to append JSON to a plain description.
 */
#include "records/library.hpp"

#include <chrono>

namespace mq::records {

// ---------------------------------------------------------------- ExpandIn

ExpandIn::Mode ExpandIn::mode() const {
  // The whole text is compared, so "-x" and "" both reach the last return. `value` is not looked
  // at: an empty deny list still reports DenyList, and the caller has to handle that case.
  if (type == "-") return Mode::DenyList;
  if (type == "@") return Mode::AllowList;
  if (type == "^") return Mode::Never;
  return Mode::Always;
}

base::Result<ExpandIn, std::string> ExpandIn::from_command_arg(const CommandArgs& args) {
  return arg<ExpandIn>(args, "update_group_expand_in", "expandIn");
}

const RecordDef& ExpandIn::json_def() {
  // The table keeps names as string views, so they must outlive it; literals do. A function-local
  // static is initialised once even when threads race to the first call.
  static const RecordDef def = RecordDef::of<ExpandIn>("ExpandIn", {
      required<&ExpandIn::type>("type"),
      required<&ExpandIn::value>("value"),
  });
  return def;
}

// ---------------------------------------------------------------- Group

const RecordDef& Group::json_def() {
  // In the array form, nine elements suffice and leave syncEnabled at true; eight fail, because
  // expandWhen is optional rather than a fallback.
  static const RecordDef def = RecordDef::of<Group>("Group", {
      required<&Group::key>("key"),
      required<&Group::super_key>("superKey"),
      required<&Group::title>("title"),
      required<&Group::is_leaf>("isLeaf"),
      required<&Group::children>("children"),
      required<&Group::description>("description"),
      required<&Group::prefix>("prefix"),
      required<&Group::expand_in>("expandIn"),
      optional<&Group::expand_when>("expandWhen"),
      fallback<&Group::sync_enabled>("syncEnabled"),
  });
  return def;
}

// ---------------------------------------------------------------- Snippet

std::string Snippet::format_time(UtcTime t) { return format_with_offset(t, std::chrono::minutes(0)); }

const RecordDef& Snippet::json_def() {
  // `flag` is read as a plain i32, so 7 is accepted although no SnippetFlag has that value. Being
  // required, it fails when missing; the initialiser kSnippetSynced does not step in.
  static const RecordDef def = RecordDef::of<Snippet>("Snippet", {
      required<&Snippet::key>("key"),
      optional<&Snippet::gid>("gid"),
      required<&Snippet::super_key>("superKey"),
      required<&Snippet::description>("description"),
      required<&Snippet::files>("files"),
      required<&Snippet::created_at>("createdat"),
      required<&Snippet::updated_at>("updatedat"),
      required<&Snippet::is_public>("public"),
      required<&Snippet::flag>("flag"),
      optional<&Snippet::raw_url>("rawurl"),
  });
  return def;
}

// ---------------------------------------------------------------- File

base::Result<File, std::string> File::from_command_arg(const CommandArgs& args) {
  return arg<File>(args, "update_file", "file");
}

const RecordDef& File::json_def() {
  // `valid` is the eleventh member, so an array of ten elements reads as a live file. The order
  // here also sets the order of the first members of TriggerEntry.
  static const RecordDef def = RecordDef::of<File>("File", {
      required<&File::key>("key"),
      required<&File::super_key>("superKey"),
      required<&File::filename>("filename"),
      optional<&File::type>("type"),
      optional<&File::language>("language"),
      optional<&File::size>("size"),
      required<&File::content>("content"),
      required<&File::env>("env"),
      required<&File::abbr>("abbr"),
      optional<&File::abbr_match>("abbrMatch"),
      fallback<&File::valid>("valid"),
  });
  return def;
}

// ---------------------------------------------------------------- TriggerEntry

const RecordDef& TriggerEntry::json_def() {
  // Copies the eleven members of File ahead of the five listed here, each redirected to `file`
  // inside the entry. A member added to File therefore appears here too, and its name must differ
  // from these five.
  static const RecordDef def = RecordDef::of<TriggerEntry>("TriggerEntry", {
      flatten<&TriggerEntry::file>(),
      required<&TriggerEntry::group_key>("groupKey"),
      required<&TriggerEntry::prefix>("prefix"),
      required<&TriggerEntry::expand_in>("expandIn"),
      optional<&TriggerEntry::expand_when>("expandWhen"),
      required<&TriggerEntry::abbr_prefix>("abbrPrefix"),
  });
  return def;
}

// ---------------------------------------------------------------- inputs

base::Result<FileInput, std::string> FileInput::from_command_arg(const CommandArgs& args) {
  return arg<FileInput>(args, "create_file", "file");
}

const RecordDef& FileInput::json_def() {
  static const RecordDef def = RecordDef::of<FileInput>("FileInput", {
      required<&FileInput::filename>("filename"),
      optional<&FileInput::type>("type"),
      optional<&FileInput::language>("language"),
      optional<&FileInput::size>("size"),
      required<&FileInput::content>("content"),
      required<&FileInput::env>("env"),
      required<&FileInput::abbr>("abbr"),
      optional<&FileInput::abbr_match>("abbrMatch"),
  });
  return def;
}

const RecordDef& RawFile::json_def() {
  // Member pointers are bound to their record type, so the table of FileInput cannot serve here; a
  // change to the shared members has to be made in both.
  static const RecordDef def = RecordDef::of<RawFile>("RawFile", {
      required<&RawFile::filename>("filename"),
      optional<&RawFile::type>("type"),
      optional<&RawFile::language>("language"),
      optional<&RawFile::size>("size"),
      required<&RawFile::content>("content"),
      required<&RawFile::env>("env"),
      required<&RawFile::abbr>("abbr"),
      optional<&RawFile::abbr_match>("abbrMatch"),
  });
  return def;
}

const RecordDef& RawSnippet::json_def() {
  static const RecordDef def = RecordDef::of<RawSnippet>("RawSnippet", {
      optional<&RawSnippet::gid>("gid"),
      required<&RawSnippet::is_public>("public"),
      required<&RawSnippet::files>("files"),
      required<&RawSnippet::description>("description"),
      optional<&RawSnippet::raw_url>("rawurl"),
  });
  return def;
}

const RecordDef& SearchFilter::json_def() {
  // {"ignoreCase":null} still fails, since a fallback covers a missing member and not a null one.
  static const RecordDef def = RecordDef::of<SearchFilter>("SearchFilter", {
      fallback<&SearchFilter::scope>("scope"),
      fallback<&SearchFilter::include_files>("includeFiles"),
      fallback<&SearchFilter::exclude_files>("excludeFiles"),
      fallback<&SearchFilter::ignore_case>("ignoreCase"),
  });
  return def;
}

base::Result<std::optional<SearchFilter>, std::string> deserialize_search_filter(const CommandArgs& args) {
  return optional_arg<SearchFilter>(args, "search_snippets", "filter");
}

// ---------------------------------------------------------------- gist description

const RecordDef& SimpleFile::json_def() {
  static const RecordDef def = RecordDef::of<SimpleFile>("SimpleFile", {
      required<&SimpleFile::env>("env"),
      required<&SimpleFile::abbr>("abbr"),
  });
  return def;
}

const RecordDef& DescriptionEncode::json_def() {
  static const RecordDef def = RecordDef::of<DescriptionEncode>("DescriptionEncode", {
      required<&DescriptionEncode::files>("files"),
      required<&DescriptionEncode::tag>("tag"),
  });
  return def;
}

std::string DescriptionEncode::encode(std::string_view description, std::span<const File> files,
                                      std::string_view tag) {
  DescriptionEncode encoded;
  for (const File& f : files) encoded.files.insert_or_assign(f.filename, SimpleFile{f.env, f.abbr});
  encoded.tag = tag;
  std::string out(description);
  out += kSeparator;
  // Appends to `out`, keeping the text already there. Description "Deploy", a file a.sh with env
  // "sh" and abbr "dp", and tag "ops" give
  // Deploy|-|{"files":{"a.sh":{"env":"sh","abbr":"dp"}},"tag":"ops"}.
  write_json(encoded, out);
  return out;
}

}  // namespace mq::records
