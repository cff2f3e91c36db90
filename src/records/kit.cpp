/*
 * Reads and writes records and enumerations from tables, so the same loops serve different record
 * types. A record is read from an object, by name, or from an array, by position; each value goes
 * to the read function its MemberDef holds, together with the address target(rec) gives. Members
 * left out are judged once the input's members or items have run out. The first failure ends the
 * read, and rec may then be partly filled. Writing walks the same member list in its declared
 * order.
 */
#include "records/kit.hpp"

#include <fmt/format.h>

#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>

#include "vellum/error.hpp"

namespace mq::records {
namespace {

// Names of members seen so far; records have at most 64 members.
using SeenSet = std::uint64_t;

std::string struct_text(const RecordDef& def) { return fmt::format("struct {}", def.name()); }

std::string invalid_length_text(std::size_t index, const RecordDef& def) {
  const std::size_t count = def.members().size();
  return fmt::format("invalid length {}, expected struct {} with {} element{}", index, def.name(), count,
                     count == 1 ? "" : "s");
}

// The members of an array form that stops before member `from`: those with
// a fallback keep it, the first other one fails with its index.
const MemberDef* first_unfilled(const RecordDef& def, std::size_t from, std::size_t& index) {
  const auto members = def.members();
  for (index = from; index < members.size(); ++index) {
    // With members a (required), b (fallback) and c (required), the array [1] stops at from = 1; b
    // is passed over and c fails with index 2, so the reported length can exceed the array's own.
    // This accepts nothing but Fallback, while first_missing refuses nothing but Required: a
    // presence that is neither may be left out of an object but not out of an array.
    if (members[index].presence != Presence::Fallback) return &members[index];
  }
  return nullptr;
}

// After the members of an object: the first required member not seen.
const MemberDef* first_missing(const RecordDef& def, SeenSet seen) {
  const auto members = def.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The 1 must be a SeenSet: shifting a plain int would be undefined for the higher member
    // indexes.
    if (members[i].presence == Presence::Required && !(seen & (SeenSet{1} << i))) return &members[i];
  }
  return nullptr;
}

std::string missing_field_text(const MemberDef& m) { return fmt::format("missing field `{}`", m.name); }

std::string unknown_variant_text(std::string_view text, std::span<const std::string_view> spellings) {
  std::string list;
  if (spellings.size() == 1) {
    list = fmt::format("`{}`", spellings[0]);
  } else if (spellings.size() == 2) {
    list = fmt::format("`{}` or `{}`", spellings[0], spellings[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      if (i) list += ", ";
      list += fmt::format("`{}`", spellings[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", text, list);
}

bool find_spelling(std::string_view text, std::span<const std::string_view> spellings, std::size_t& index) {
  for (index = 0; index < spellings.size(); ++index) {
    if (spellings[index] == text) return true;
  }
  // index now equals spellings.size(), so callers may use it only after a true result.
  return false;
}

constexpr std::string_view kSingleKeyMap = "invalid value: map, expected map with a single key";
constexpr std::string_view kUnitVariant = "unit variant";

}  // namespace

// ---------------------------------------------------------------- RecordDef

RecordDef::RecordDef(std::string_view name, std::vector<MemberDef> members)
    : name_(name), members_(std::move(members)) {
  // SeenSet has one bit per member; a 65th member would shift past its width.
  assert(members_.size() <= 64 && "a record has at most 64 members");
}

int RecordDef::find(std::string_view key, std::size_t hint) const {
  // Input in declared order matches here on the first comparison. The hint may be one past the
  // last member, hence the range test, and a wrong hint only costs the scan below.
  if (hint < members_.size() && members_[hint].name == key) return static_cast<int>(hint);
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].name == key) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------- records, text

bool read_record(TextReader& r, const RecordDef& def, void* rec) {
  const auto members = def.members();
  const int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    SeenSet seen = 0;
    std::size_t next = 0;  // the member expected next
    std::string_view name;
    for (bool first = true;; first = false) {
      switch (r.next_key(first, name)) {
        case TextReader::Step::Error: return false;
        case TextReader::Step::End: {
          // Must come before leave(): the cursor still stands on the closing brace, which is where
          // the failure is reported.
          if (const MemberDef* missing = first_missing(def, seen)) return r.fail(missing_field_text(*missing));
          r.leave();
          return true;
        }
        case TextReader::Step::Item: {
          const int index = def.find(name, next);
          if (index < 0) {
            // An unknown member is still checked for syntax. It sets no bit, so it may appear
            // repeatedly, and it leaves next alone: for a, x, b with x unknown, b is still found
            // through the hint.
            if (!r.colon() || !r.skip_value()) return false;
            continue;
          }
          next = static_cast<std::size_t>(index) + 1;
          const SeenSet bit = SeenSet{1} << index;
          // Found before the value is read, and reported at the name's closing quote. name is used
          // here while still valid; the parsing below may overwrite it.
          if (seen & bit) return r.fail_at(r.name_end(), fmt::format("duplicate field `{}`", name));
          seen |= bit;
          const MemberDef& m = members[static_cast<std::size_t>(index)];
          if (!r.colon() || !m.read_text(r, m.target(rec))) return false;
        }
      }
    }
  }
  if (c == '[') {
    if (!r.enter()) return false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      switch (r.next_element(i == 0)) {
        case TextReader::Step::Error: return false;
        case TextReader::Step::End: {
          std::size_t index = 0;
          if (first_unfilled(def, i, index)) return r.fail(invalid_length_text(index, def));
          r.leave();
          return true;
        }
        case TextReader::Step::Item:
          if (!members[i].read_text(r, members[i].target(rec))) return false;
      }
    }
    // All members are filled, so only the closing bracket may follow. A record without members has
    // read no element yet, so this call is then the first and must not expect a comma.
    switch (r.next_element(members.empty())) {
      case TextReader::Step::Error: return false;
      case TextReader::Step::End: r.leave(); return true;
      case TextReader::Step::Item: return r.fail("trailing characters");
    }
  }
  return r.invalid_type(struct_text(def));
}

// ---------------------------------------------------------------- records, value

bool read_record(ValueReader& r, const Value& v, const RecordDef& def, void* rec) {
  const auto members = def.members();
  if (v.is_object()) {
    // Names come in ascending byte order and each at most once.
    SeenSet seen = 0;
    for (const auto& [name, item] : v.get_ref<const Value::object_t&>()) {
      // No hint is passed, since byte order need not be the declared order.
      const int index = def.find(name);
      if (index < 0) continue;
      seen |= SeenSet{1} << index;
      const MemberDef& m = members[static_cast<std::size_t>(index)];
      if (!m.read_value(r, item, m.target(rec))) return false;
    }
    if (const MemberDef* missing = first_missing(def, seen)) return r.fail(missing_field_text(*missing));
    return true;
  }
  if (v.is_array()) {
    const auto& items = v.get_ref<const Value::array_t&>();
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Tested before items[i] is touched. With three members and two items this stops at i = 2,
      // and the read succeeds only if the third has a fallback.
      if (i == items.size()) {
        std::size_t index = 0;
        if (first_unfilled(def, i, index)) return r.fail(invalid_length_text(index, def));
        return true;
      }
      if (!members[i].read_value(r, items[i], members[i].target(rec))) return false;
    }
    // Reached after the members have been read, so a bad item among them is reported ahead of the
    // surplus.
    if (items.size() > members.size()) {
      return r.fail(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
    }
    return true;
  }
  return r.invalid_type(v, struct_text(def));
}

// ---------------------------------------------------------------- records, writing

void write_record(JsonWriter& w, const RecordDef& def, const void* rec) {
  w.begin_object();
  for (const MemberDef& m : def.members()) {
    const void* target = m.target(rec);
    // is_absent is asked only of members marked omit_when_absent; others are written even when
    // they hold nothing.
    if (m.omit_when_absent && m.is_absent(target)) continue;
    w.key(m.name);
    m.write(w, target);
  }
  w.end_object();
}

Value record_to_value(const RecordDef& def, const void* rec) {
  Value out = Value::object();
  auto& object = out.get_ref<Value::object_t&>();
  for (const MemberDef& m : def.members()) {
    const void* target = m.target(rec);
    if (m.omit_when_absent && m.is_absent(target)) continue;
    // The object orders its members by name, so the declared order that write_record keeps is lost
    // here.
    object.insert_or_assign(std::string(m.name), m.to_value(target));
  }
  return out;
}

// ---------------------------------------------------------------- enumerations

bool read_enum(TextReader& r, std::span<const std::string_view> spellings, std::size_t& index) {
  const int c = r.peek();
  // Taken after peek() has skipped white space and before parse_string moves the cursor, so an
  // unknown spelling is reported at its opening quote.
  const std::size_t start = r.offset();
  std::string text;
  if (c == '"') {
    if (!r.parse_string(text)) return false;
    if (find_spelling(text, spellings, index)) return true;
    return r.fail_at(start, unknown_variant_text(text, spellings));
  }
  if (c == TextReader::kEnd) return r.fail("EOF while parsing a value");
  if (c != '{') return r.fail("expected value");
  // The one-member object form: {"spelling": null}.
  if (!r.enter()) return false;
  std::string_view name;
  switch (r.next_key(true, name)) {
    case TextReader::Step::Error: return false;
    case TextReader::Step::End: return r.fail(std::string(kSingleKeyMap));
    case TextReader::Step::Item: break;
  }
  // The name is looked up before the colon is read, because the next parse may invalidate it.
  if (!find_spelling(name, spellings, index)) return r.fail_at(r.name_start(), unknown_variant_text(name, spellings));
  if (!r.colon()) return false;
  // One byte decides, as null is the only JSON value that starts with n; parse_null then checks
  // the rest. {"a": 1} fails here with the type of 1.
  if (r.peek() != 'n') return r.invalid_type(kUnitVariant);
  if (!r.parse_null()) return false;
  // A second member is an error whatever its name, so the byte after null is judged directly
  // instead of through next_key.
  switch (r.peek()) {
    case '}': r.leave(); return true;
    case ',': return r.fail(std::string(kSingleKeyMap));
    case TextReader::kEnd: return r.fail("EOF while parsing an object");
    default: return r.fail("expected `,` or `}`");
  }
}

bool read_enum(ValueReader& r, const Value& v, std::span<const std::string_view> spellings, std::size_t& index) {
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (find_spelling(text, spellings, index)) return true;
    return r.fail(unknown_variant_text(text, spellings));
  }
  if (!v.is_object()) return r.invalid_type(v, "string or map");
  const auto& object = v.get_ref<const Value::object_t&>();
  // An empty object and one with several members fail alike; past this test, begin() has a member
  // to point at.
  if (object.size() != 1) return r.fail(std::string(kSingleKeyMap));
  const auto& [name, item] = *object.begin();
  if (!find_spelling(name, spellings, index)) return r.fail(unknown_variant_text(name, spellings));
  if (!item.is_null()) return r.invalid_type(item, kUnitVariant);
  return true;
}

// ---------------------------------------------------------------- scalars

double detail::widen_shortest(float v) {
  // Goes through the decimal text so that 0.1f becomes the double 0.1, where a plain conversion
  // would give 0.10000000149011612.
  const std::string text = format_number(v);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

bool Codec<UtcTime>::read(TextReader& r, UtcTime& out) {
  if (r.peek() != '"') return r.invalid_type(kExpected);
  // Saved because parse_string moves past the text; a string that is not a valid time is then
  // reported at its opening quote. out is assigned only after parsing succeeds.
  const std::size_t start = r.offset();
  std::string text;
  if (!r.parse_string(text)) return false;
  auto parsed = parse_utc(text);
  if (!parsed) return r.fail_at(start, std::move(parsed).error());
  out = *parsed;
  return true;
}

bool Codec<UtcTime>::read(ValueReader& r, const Value& v, UtcTime& out) {
  if (!v.is_string()) return r.invalid_type(v, kExpected);
  auto parsed = parse_utc(v.get_ref<const std::string&>());
  if (!parsed) return r.fail(std::move(parsed).error());
  out = *parsed;
  return true;
}

}  // namespace mq::records
