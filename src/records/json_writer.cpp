#include "records/json_writer.hpp"

#include <fmt/format.h>

#include <cmath>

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
  out += text.substr(i);
}

constexpr char kHex[] = "0123456789abcdef";

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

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
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void JsonWriter::open(char bracket) {
  out_ += bracket;
  has_items_ += '\0';
}

void JsonWriter::close(char bracket) {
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
        integer(std::uint64_t{byte});
      }
      return end_array();
  }
}

}  // namespace mq::records
