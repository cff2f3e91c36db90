// The record kit: one member table per record drives the text reader, the
// value reader, both writers and the conversion to a generic Value.
//
// Declaring a record:
//
//   struct Group {
//     std::string key;
//     std::optional<std::string> expand_when;
//     bool sync_enabled = true;  // the reading fallback
//     static const RecordDef& json_def();
//   };
//
//   const RecordDef& Group::json_def() {
//     static const RecordDef def = RecordDef::of<Group>("Group", {
//         required<&Group::key>("key"),
//         optional<&Group::expand_when>("expandWhen"),
//         fallback<&Group::sync_enabled>("syncEnabled"),
//     });
//     return def;
//   }
//
// Members are listed in declared order (the order of writing and of the
// array form). How a member is read when it is not there:
// - required: "missing field `name`";
// - optional (a std::optional): absent; an array form that stops before it
//   fails;
// - omitted_when_absent: as optional, and the writers leave it out entirely
//   when it is absent (every other absent member is written as null);
// - fallback: keeps the value a default-constructed record holds, also when
//   an array form stops before it. A record's default member initialisers are
//   therefore its reading fallbacks; a std::optional member with fallback
//   falls back to absent.
// `null` reads as absent for a std::optional member and is a type failure for
// every other, fallback or not.
// flatten<&Outer::inner>() lists the members of a nested record as members of
// the outer one (its JSON object holds them directly).
//
// Enumerations without data are declared with their spellings in declared
// order, next to the enum (found by argument-dependent lookup); the
// enumerators must be 0, 1, ... in the same order:
//
//   enum class PaddleModelVersion { Server, Mobile };
//   constexpr std::array<std::string_view, 2> json_spellings(PaddleModelVersion) {
//     return {"server", "mobile"};
//   }
//
// Other member types: std::string, bool, the 8- to 64-bit integers, double
// and float, std::vector<T>, std::optional<T>, std::map<std::string, T>
// (written in ascending byte order of names; a name given twice keeps the
// later value), Value (any JSON, null included) and UtcTime (a string in the
// lenient date-time form, written in the Z form).
//
// Reading and writing any of these types T:
//   read_json<T>(text)      text reader; only white space may follow
//   from_value<T>(value)    value reader (command arguments, parsed documents)
//   write_json(v)           compact text (or append to a buffer)
//   write_pretty_json(v)    pretty text
//   to_value(v)             generic value; object keys sorted at every level
// and command arguments through command_args.hpp.
//
// Thread-safety: member tables are built once, on first use, and are
// immutable afterwards; the functions are safe from any thread.
#pragma once

#include <array>
#include <cassert>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.hpp"
#include "records/datetime.hpp"
#include "records/json_error.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"
#include "records/value.hpp"

namespace mq::records {

template <class T>
struct Codec;  // how one type is read and written; specialised below

// ---------------------------------------------------------------- member tables

enum class Presence { Required, Optional, Fallback };

// One member of a record, type-erased: `rec` points at the record (after
// `project`, for a member of a flattened nested record).
struct MemberDef {
  std::string_view name;
  Presence presence = Presence::Required;
  bool omit_when_absent = false;
  bool (*read_text)(TextReader&, void* rec) = nullptr;
  bool (*read_value)(ValueReader&, const Value&, void* rec) = nullptr;
  void (*write)(JsonWriter&, const void* rec) = nullptr;
  Value (*to_value)(const void* rec) = nullptr;
  bool (*is_absent)(const void* rec) = nullptr;
  void* (*project)(void* rec) = nullptr;

  void* target(void* rec) const { return project ? project(rec) : rec; }
  const void* target(const void* rec) const { return project ? project(const_cast<void*>(rec)) : rec; }
};

// Members of record R, as the table's entries produce them.
template <class R>
struct Members {
  std::vector<MemberDef> defs;
};

class RecordDef {
 public:
  template <class R>
  static RecordDef of(std::string_view name, std::initializer_list<Members<R>> parts) {
    std::vector<MemberDef> members;
    for (const auto& part : parts) members.insert(members.end(), part.defs.begin(), part.defs.end());
    return RecordDef(name, std::move(members));
  }

  // The record's name as failure texts give it ("struct {name}").
  std::string_view name() const { return name_; }
  std::span<const MemberDef> members() const { return members_; }
  // Index of the member named exactly `key`, or -1. Members mostly come in
  // declared order, so `hint` (the expected index) is tried first.
  int find(std::string_view key, std::size_t hint = 0) const;

 private:
  RecordDef(std::string_view name, std::vector<MemberDef> members);
  std::string_view name_;
  std::vector<MemberDef> members_;
};

namespace detail {

template <class>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <auto Ptr>
MemberDef member_def(std::string_view name, Presence presence, bool omit_when_absent) {
  using R = typename MemberPointer<decltype(Ptr)>::Record;
  using T = typename MemberPointer<decltype(Ptr)>::Type;
  MemberDef m;
  m.name = name;
  m.presence = presence;
  m.omit_when_absent = omit_when_absent;
  m.read_text = [](TextReader& r, void* rec) { return Codec<T>::read(r, static_cast<R*>(rec)->*Ptr); };
  m.read_value = [](ValueReader& r, const Value& v, void* rec) {
    return Codec<T>::read(r, v, static_cast<R*>(rec)->*Ptr);
  };
  m.write = [](JsonWriter& w, const void* rec) { Codec<T>::write(w, static_cast<const R*>(rec)->*Ptr); };
  m.to_value = [](const void* rec) { return Codec<T>::to_value(static_cast<const R*>(rec)->*Ptr); };
  if constexpr (IsOptional<T>::value) {
    m.is_absent = [](const void* rec) { return !(static_cast<const R*>(rec)->*Ptr).has_value(); };
  }
  return m;
}

}  // namespace detail

template <auto Ptr>
Members<typename detail::MemberPointer<decltype(Ptr)>::Record> required(std::string_view name) {
  return {{detail::member_def<Ptr>(name, Presence::Required, false)}};
}

template <auto Ptr>
  requires detail::IsOptional<typename detail::MemberPointer<decltype(Ptr)>::Type>::value
Members<typename detail::MemberPointer<decltype(Ptr)>::Record> optional(std::string_view name) {
  return {{detail::member_def<Ptr>(name, Presence::Optional, false)}};
}

template <auto Ptr>
  requires detail::IsOptional<typename detail::MemberPointer<decltype(Ptr)>::Type>::value
Members<typename detail::MemberPointer<decltype(Ptr)>::Record> omitted_when_absent(std::string_view name) {
  return {{detail::member_def<Ptr>(name, Presence::Optional, true)}};
}

template <auto Ptr>
Members<typename detail::MemberPointer<decltype(Ptr)>::Record> fallback(std::string_view name) {
  return {{detail::member_def<Ptr>(name, Presence::Fallback, false)}};
}

template <auto Ptr>
Members<typename detail::MemberPointer<decltype(Ptr)>::Record> flatten() {
  using Outer = typename detail::MemberPointer<decltype(Ptr)>::Record;
  using Inner = typename detail::MemberPointer<decltype(Ptr)>::Type;
  Members<Outer> out;
  for (MemberDef m : Inner::json_def().members()) {
    assert(!m.project && "a flattened record cannot itself flatten one");
    m.project = [](void* rec) -> void* { return &(static_cast<Outer*>(rec)->*Ptr); };
    out.defs.push_back(m);
  }
  return out;
}

// The record engine behind every record's Codec.
bool read_record(TextReader& r, const RecordDef& def, void* rec);
bool read_record(ValueReader& r, const Value& v, const RecordDef& def, void* rec);
void write_record(JsonWriter& w, const RecordDef& def, const void* rec);
Value record_to_value(const RecordDef& def, const void* rec);

// The enumeration engine: `index` is the matched spelling's position.
bool read_enum(TextReader& r, std::span<const std::string_view> spellings, std::size_t& index);
bool read_enum(ValueReader& r, const Value& v, std::span<const std::string_view> spellings, std::size_t& index);

// ---------------------------------------------------------------- codecs

template <class R>
concept JsonRecord = requires {
  { R::json_def() } -> std::same_as<const RecordDef&>;
};

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) { json_spellings(e); };

template <class I>
concept JsonInteger = std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char>;

template <JsonRecord R>
struct Codec<R> {
  static bool read(TextReader& r, R& out) {
    out = R{};
    return read_record(r, R::json_def(), &out);
  }
  static bool read(ValueReader& r, const Value& v, R& out) {
    out = R{};
    return read_record(r, v, R::json_def(), &out);
  }
  static void write(JsonWriter& w, const R& v) { write_record(w, R::json_def(), &v); }
  static Value to_value(const R& v) { return record_to_value(R::json_def(), &v); }
};

template <JsonEnum E>
struct Codec<E> {
  static constexpr auto kSpellings = json_spellings(E{});
  static bool read(TextReader& r, E& out) {
    std::size_t index = 0;
    if (!read_enum(r, kSpellings, index)) return false;
    out = static_cast<E>(index);
    return true;
  }
  static bool read(ValueReader& r, const Value& v, E& out) {
    std::size_t index = 0;
    if (!read_enum(r, v, kSpellings, index)) return false;
    out = static_cast<E>(index);
    return true;
  }
  static void write(JsonWriter& w, E v) { w.string(kSpellings[static_cast<std::size_t>(v)]); }
  static Value to_value(E v) { return std::string(kSpellings[static_cast<std::size_t>(v)]); }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view kExpected = "a boolean";
  static bool read(TextReader& r, bool& out) {
    const int c = r.peek();
    if (c == 't') return out = true, r.parse_literal("true");
    if (c == 'f') return out = false, r.parse_literal("false");
    return r.invalid_type(kExpected);
  }
  static bool read(ValueReader& r, const Value& v, bool& out) {
    if (!v.is_boolean()) return r.invalid_type(v, kExpected);
    out = v.get<bool>();
    return true;
  }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static Value to_value(bool v) { return v; }
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view kExpected = "a string";
  static bool read(TextReader& r, std::string& out) {
    if (r.peek() != '"') return r.invalid_type(kExpected);
    return r.parse_string(out);
  }
  static bool read(ValueReader& r, const Value& v, std::string& out) {
    if (!v.is_string()) return r.invalid_type(v, kExpected);
    out = v.get_ref<const std::string&>();
    return true;
  }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
  static Value to_value(const std::string& v) { return v; }
};

namespace detail {

template <JsonInteger I>
constexpr std::string_view integer_name() {
  constexpr std::string_view names[2][4] = {{"u8", "u16", "u32", "u64"}, {"i8", "i16", "i32", "i64"}};
  constexpr int width = sizeof(I) == 1 ? 0 : sizeof(I) == 2 ? 1 : sizeof(I) == 4 ? 2 : 3;
  return names[std::is_signed_v<I>][width];
}

// Narrows a JSON number to I; on failure gives the text.
template <JsonInteger I>
std::optional<std::string> to_integer(const Number& n, I& out) {
  constexpr std::string_view name = integer_name<I>();
  switch (n.kind) {
    case Number::Kind::Float:
      return invalid_type_text(describe(n), name);
    case Number::Kind::Unsigned:
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) break;
      out = static_cast<I>(n.u);
      return std::nullopt;
    case Number::Kind::Negative:
      if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) break;
      out = static_cast<I>(n.i);
      return std::nullopt;
  }
  return "invalid value: " + describe(n) + ", expected " + std::string(name);
}

inline bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// The double whose shortest text is the float's shortest text (0.1f becomes
// 0.1, not 0.10000000149011612), so a float keeps its digits in a Value.
double widen_shortest(float v);

inline double to_double(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return static_cast<double>(n.u);
    case Number::Kind::Negative: return static_cast<double>(n.i);
    case Number::Kind::Float: return n.f;
  }
  return 0;
}

}  // namespace detail

template <JsonInteger I>
struct Codec<I> {
  static bool read(TextReader& r, I& out) {
    if (!detail::starts_number(r.peek())) return r.invalid_type(detail::integer_name<I>());
    const std::size_t start = r.offset();
    Number n;
    if (!r.parse_number(n)) return false;
    if (auto failure = detail::to_integer(n, out)) return r.fail_at(start, std::move(*failure));
    return true;
  }
  static bool read(ValueReader& r, const Value& v, I& out) {
    if (!v.is_number()) return r.invalid_type(v, detail::integer_name<I>());
    if (auto failure = detail::to_integer(Number::of(v), out)) return r.fail(std::move(*failure));
    return true;
  }
  static void write(JsonWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.integer(static_cast<std::int64_t>(v));
    } else {
      w.integer(static_cast<std::uint64_t>(v));
    }
  }
  static Value to_value(I v) {
    if constexpr (std::is_signed_v<I>) {
      if (v < 0) return static_cast<std::int64_t>(v);
    }
    return static_cast<std::uint64_t>(v);
  }
};

// Floating-point members take any JSON number. A float member's value is
// written (and converted to a Value) with the digits of its own width.
template <std::floating_point F>
struct Codec<F> {
  static constexpr std::string_view kExpected = sizeof(F) == 4 ? "f32" : "f64";
  static bool read(TextReader& r, F& out) {
    if (!detail::starts_number(r.peek())) return r.invalid_type(kExpected);
    Number n;
    if (!r.parse_number(n)) return false;
    out = static_cast<F>(detail::to_double(n));
    return true;
  }
  static bool read(ValueReader& r, const Value& v, F& out) {
    if (!v.is_number()) return r.invalid_type(v, kExpected);
    out = static_cast<F>(v.get<double>());
    return true;
  }
  static void write(JsonWriter& w, F v) { w.number(v); }
  static Value to_value(F v) {
    if (!std::isfinite(v)) return nullptr;
    if constexpr (sizeof(F) == 4) {
      return detail::widen_shortest(v);
    } else {
      return v;
    }
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(TextReader& r, std::optional<T>& out) {
    if (r.peek() == 'n') return out.reset(), r.parse_null();
    return Codec<T>::read(r, out.emplace());
  }
  static bool read(ValueReader& r, const Value& v, std::optional<T>& out) {
    if (v.is_null()) return out.reset(), true;
    return Codec<T>::read(r, v, out.emplace());
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) return Codec<T>::write(w, *v);
    w.null();
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view kExpected = "a sequence";
  static bool read(TextReader& r, std::vector<T>& out) {
    out.clear();
    if (r.peek() != '[') return r.invalid_type(kExpected);
    if (!r.enter()) return false;
    for (bool first = true;; first = false) {
      switch (r.next_element(first)) {
        case TextReader::Step::Error: return false;
        case TextReader::Step::End: r.leave(); return true;
        case TextReader::Step::Item:
          if (!Codec<T>::read(r, out.emplace_back())) return false;
      }
    }
  }
  static bool read(ValueReader& r, const Value& v, std::vector<T>& out) {
    out.clear();
    if (!v.is_array()) return r.invalid_type(v, kExpected);
    for (const Value& item : v.get_ref<const Value::array_t&>()) {
      if (!Codec<T>::read(r, item, out.emplace_back())) return false;
    }
    return true;
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& item : v) {
      w.element();
      Codec<T>::write(w, item);
    }
    w.end_array();
  }
  static Value to_value(const std::vector<T>& v) {
    Value out = Value::array();
    for (const T& item : v) out.push_back(Codec<T>::to_value(item));
    return out;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static constexpr std::string_view kExpected = "a map";
  static bool read(TextReader& r, std::map<std::string, T>& out) {
    out.clear();
    if (r.peek() != '{') return r.invalid_type(kExpected);
    if (!r.enter()) return false;
    std::string_view name;
    for (bool first = true;; first = false) {
      switch (r.next_key(first, name)) {
        case TextReader::Step::Error: return false;
        case TextReader::Step::End: r.leave(); return true;
        case TextReader::Step::Item: {
          T& slot = out[std::string(name)];
          slot = T{};  // a name given twice keeps the later value
          if (!r.colon() || !Codec<T>::read(r, slot)) return false;
        }
      }
    }
  }
  static bool read(ValueReader& r, const Value& v, std::map<std::string, T>& out) {
    out.clear();
    if (!v.is_object()) return r.invalid_type(v, kExpected);
    for (const auto& [name, item] : v.get_ref<const Value::object_t&>()) {
      if (!Codec<T>::read(r, item, out[name])) return false;
    }
    return true;
  }
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [name, item] : v) {
      w.key(name);
      Codec<T>::write(w, item);
    }
    w.end_object();
  }
  static Value to_value(const std::map<std::string, T>& v) {
    Value out = Value::object();
    for (const auto& [name, item] : v) out[name] = Codec<T>::to_value(item);
    return out;
  }
};

template <>
struct Codec<Value> {
  static bool read(TextReader& r, Value& out) { return r.parse_value(out); }
  static bool read(ValueReader&, const Value& v, Value& out) { return out = v, true; }
  static void write(JsonWriter& w, const Value& v) { w.value(v); }
  static Value to_value(const Value& v) { return v; }
};

template <>
struct Codec<UtcTime> {
  static constexpr std::string_view kExpected = "an RFC 3339 date-time string";
  static bool read(TextReader& r, UtcTime& out);
  static bool read(ValueReader& r, const Value& v, UtcTime& out);
  static void write(JsonWriter& w, UtcTime v) { w.string(format_utc_z(v)); }
  static Value to_value(UtcTime v) { return format_utc_z(v); }
};

// ---------------------------------------------------------------- entry points

template <class T>
base::Result<T, JsonError> read_json(std::string_view text) {
  TextReader r(text);
  T out{};
  if (!Codec<T>::read(r, out) || !r.finish()) return base::unexpected(r.take_error());
  return out;
}

template <class T>
base::Result<T, JsonError> from_value(const Value& v) {
  ValueReader r;
  T out{};
  if (!Codec<T>::read(r, v, out)) return base::unexpected(r.take_error());
  return out;
}

template <class T>
void write_json(const T& v, std::string& out) {
  JsonWriter w(out);
  Codec<T>::write(w, v);
}

template <class T>
std::string write_json(const T& v) {
  std::string out;
  write_json(v, out);
  return out;
}

template <class T>
std::string write_pretty_json(const T& v) {
  std::string out;
  JsonWriter w(out, JsonStyle::Pretty);
  Codec<T>::write(w, v);
  return out;
}

template <class T>
Value to_value(const T& v) {
  return Codec<T>::to_value(v);
}

}  // namespace mq::records
