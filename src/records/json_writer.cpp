/*
 * Appends numbers, strings and whole generic values to a string as JSON text. append_number and
 * append_json_string hold the scalar formats, and the free functions and the writer's methods both
 * go through them, so their output agrees. Structure rests on has_items_, a stack with one byte
 * per open bracket: open pushes, next_item reads and sets the top byte to place commas, close pops
 * it. key, element and the end calls need an open bracket first, because back() of an empty string
 * is undefined.
 */
#include "records/json_writer.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mq::records {
namespace {

// fmt's shortest round-trip output ("135", "1e+16", "1e-07", "1.5e+300",
// "-0") reshaped into ours: an integral value keeps ".0", the exponent loses
// its '+' and leading zeros.
template <class F>
void append_number(std::string& out, F v) {
  char buf[64];
  const char* end = fmt::format_to(buf, "{}", v);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out += text;
    // "135" becomes "135.0" and "-0" becomes "-0.0". "inf" would turn into "inf.0", so the number
    // methods test for finite values before they call this.
    if (text.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  out += text.substr(0, e + 1);
  std::size_t i = e + 1;
  if (text[i] == '+') {
    ++i;
  } else if (text[i] == '-') {
    out += '-';
    ++i;
  }
  while (i + 1 < text.size() && text[i] == '0') ++i;
  // For "1e-07", "1e" and "-" are already copied; the loop drops the zero and leaves "7", giving
  // "1e-7". It stops before the last digit, so the exponent is never empty.
  out += text.substr(i);
}

// The escape of each byte that needs one (length 0: written as it is).
struct Escape {
  unsigned char size = 0;
  char text[6] = {};
};

constexpr std::array<Escape, 256> make_escapes() {
  constexpr char hex[] = "0123456789abcdef";
  std::array<Escape, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = Escape{6, {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}};
  table['"'] = Escape{2, {'\\', '"'}};
  table['\\'] = Escape{2, {'\\', '\\'}};
  table['\b'] = Escape{2, {'\\', 'b'}};
  table['\t'] = Escape{2, {'\\', 't'}};
  table['\n'] = Escape{2, {'\\', 'n'}};
  table['\f'] = Escape{2, {'\\', 'f'}};
  table['\r'] = Escape{2, {'\\', 'r'}};
  return table;
}

constexpr std::array<Escape, 256> kEscapes = make_escapes();

// Whether any of eight bytes needs an escape (a control character, the
// quotation mark or the backslash), by the usual word-at-a-time tests.
bool any_escape(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
  // A borrow can flag a byte above a real match, but never without one, so the yes or no is exact.
  // The ~x mask keeps bytes from 0x80 up, such as UTF-8 text, from counting as control characters.
  return ((x - ones * 0x20) & ~x & high) | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\'));
}

}  // namespace

std::string format_number(double v) {
  std::string out;
  append_number(out, v);
  return out;
}

std::string format_number(float v) {
  std::string out;
  append_number(out, v);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint64_t chunk;
    // A block without escapes only moves i; run stays, so its bytes are copied later in one piece.
    // Seven here and the loop's ++i make eight.
    if (i + 8 <= text.size() && (std::memcpy(&chunk, text.data() + i, 8), !any_escape(chunk))) {
      i += 7;
      continue;
    }
    const Escape& e = kEscapes[static_cast<unsigned char>(text[i])];
    if (e.size == 0) continue;
    out.append(text.data() + run, i - run);
    out.append(e.text, e.size);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void JsonWriter::open(char bracket) {
  out_ += bracket;
  has_items_ += '\0';
}

void JsonWriter::close(char bracket) {
  // Read before the pop; afterwards the size is the parent's depth, which lines the bracket up
  // with the line that opened it.
  const bool had_items = has_items_.back() != '\0';
  has_items_.pop_back();
  if (pretty_ && had_items) newline_and_indent(has_items_.size());
  out_ += bracket;
}

void JsonWriter::next_item() {
  char& has = has_items_.back();
  if (has) out_ += ',';
  has = 1;
  if (pretty_) newline_and_indent(has_items_.size());
}

void JsonWriter::newline_and_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void JsonWriter::key(std::string_view name) {
  next_item();
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
}

void JsonWriter::integer(std::int64_t v) { fmt::format_to(std::back_inserter(out_), "{}", v); }
void JsonWriter::integer(std::uint64_t v) { fmt::format_to(std::back_inserter(out_), "{}", v); }

void JsonWriter::number(double v) {
  if (!std::isfinite(v)) return null();
  append_number(out_, v);
}

// Kept apart from the double overload: 0.1f is written as 0.1, but widened first it would come out
// as 0.10000000149011612.
void JsonWriter::number(float v) {
  if (!std::isfinite(v)) return null();
  append_number(out_, v);
}

void JsonWriter::string(std::string_view v) { append_json_string(out_, v); }

void JsonWriter::value(const Value& v) {
  using T = Value::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded: return null();
    case T::boolean: return boolean(v.get<bool>());
    case T::number_integer: return integer(v.get<std::int64_t>());
    case T::number_unsigned: return integer(v.get<std::uint64_t>());
    case T::number_float: return number(v.get<double>());
    case T::string: return string(v.get_ref<const std::string&>());
    case T::object:
      begin_object();
      for (const auto& [name, member] : v.get_ref<const Value::object_t&>()) {
        key(name);
        value(member);
      }
      return end_object();
    case T::array:
      begin_array();
      for (const auto& item : v.get_ref<const Value::array_t&>()) {
        element();
        value(item);
      }
      return end_array();
    case T::binary:
      // Not produced by our readers; written as the array of its bytes.
      begin_array();
      for (std::uint8_t byte : v.get_binary()) {
        element();
        // The conversion picks the unsigned overload; a bare uint8_t would be ambiguous between
        // the two.
        integer(std::uint64_t{byte});
      }
      return end_array();
  }
}

}  // namespace mq::records
