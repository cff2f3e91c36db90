#include "fillin/parser.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <utility>

namespace mq::fillin {
namespace {

using records::FillInType;
using records::FillInVariable;

struct TypeWord {
  std::string_view word;
  FillInType type;
};
// "cv" and "clavier" cannot be mistaken for "c": a token's word is followed
// by '&' or '%', so at most one word fits at any place.
constexpr std::array<TypeWord, 10> kTypeWords = {{
    {"filltext", FillInType::Text},
    {"fillarea", FillInType::Area},
    {"fillnote", FillInType::Note},
    {"fillcheck", FillInType::Check},
    {"fillmenu", FillInType::Menu},
    {"date", FillInType::Date},
    {"clavier", FillInType::Clavier},
    {"cv", FillInType::Clipboard},
    {"c", FillInType::Cursor},
    {"s:", FillInType::Snippet},
}};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One past the character that begins at byte `i`: its lead byte and up to
// three continuation bytes.
std::size_t char_end(std::string_view text, std::size_t i) {
  ++i;
  for (int k = 0; k < 3 && i < text.size() && is_continuation(text[i]); ++k) ++i;
  return i;
}

// Character positions of byte offsets met in increasing order.
class CharCounter {
 public:
  explicit CharCounter(std::string_view text) : text_(text) {}
  std::uint64_t at(std::size_t byte) {
    while (byte_ < byte) {
      byte_ = char_end(text_, byte_);
      ++chars_;
    }
    return chars_;
  }

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  std::uint64_t chars_ = 0;
};

// The text split into characters, each as its UTF-8 bytes packed little
// endian into one word (continuation bytes are never zero, so the packing
// is unambiguous).
using Chars = std::vector<std::uint32_t>;

Chars split_chars(std::string_view text) {
  Chars out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = char_end(text, i);
    std::uint32_t packed = 0;
    for (std::size_t k = i; k < end; ++k) packed |= std::uint32_t{static_cast<unsigned char>(text[k])} << (8 * (k - i));
    out.push_back(packed);
    i = end;
  }
  return out;
}

void append_char(std::string& out, std::uint32_t packed) {
  out += static_cast<char>(packed & 0xFF);
  for (packed >>= 8; packed != 0; packed >>= 8) out += static_cast<char>(packed & 0xFF);
}

// Entry i is the character position where line i starts; one entry more
// than there are lines, the last one past the end. A break at the very end
// starts no line.
std::vector<std::uint64_t> line_table(std::string_view content) {
  std::vector<std::uint64_t> table{0};
  if (content.empty()) return table;
  std::uint64_t chars = 0;
  for (std::size_t i = 0; i < content.size(); i = char_end(content, i)) {
    ++chars;
    if (content[i] == '\n') table.push_back(chars);
  }
  if (content.back() != '\n') table.push_back(chars + 1);
  return table;
}

// The line that holds character position `pos`: the last line for a
// position past every line, 0 when there are no lines.
std::size_t line_of(const std::vector<std::uint64_t>& table, std::uint64_t pos) {
  const std::size_t lines = table.size() - 1;
  if (lines == 0) return 0;
  const auto next = std::upper_bound(table.begin() + 1, table.end(), pos);
  if (next == table.end()) return lines - 1;
  return static_cast<std::size_t>(next - table.begin()) - 1;
}

struct Token {
  std::size_t end;  // one past the closing '%'
  FillInType type;
};

// The token that opens at content[at] == '%', if one does.
std::optional<Token> token_at(std::string_view content, std::size_t at) {
  const std::string_view rest = content.substr(at + 1);
  for (const TypeWord& w : kTypeWords) {
    if (!rest.starts_with(w.word)) continue;
    const std::size_t next = at + 1 + w.word.size();
    if (next >= content.size()) continue;
    if (content[next] == '%') return Token{next + 1, w.type};
    if (content[next] == '&' && next + 1 < content.size() && content[next + 1] != '%') {
      const std::size_t close = content.find('%', next + 1);
      if (close != std::string_view::npos) return Token{close + 1, w.type};
    }
  }
  return std::nullopt;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal in [lowest, highest] with an optional '+' (and '-' when
// `allow_minus`); none for anything else, an empty text or an overflow.
std::optional<std::int64_t> parse_decimal(std::string_view s, bool allow_minus, std::int64_t lowest,
                                          std::int64_t highest) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  std::int64_t magnitude = 0;
  const std::int64_t bound = negative ? -lowest : highest;
  for (char c : s) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > bound) return std::nullopt;
  }
  return negative ? -magnitude : magnitude;
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  auto v = parse_decimal(s, false, 0, std::numeric_limits<std::uint32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
  auto v = parse_decimal(s, true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

// Fills the members that the option part of `v.raw` sets.
void read_options(FillInVariable& v) {
  const std::string_view inner = std::string_view(v.raw).substr(1, v.raw.size() - 2);
  bool seen_name = false, seen_default = false, seen_width = false, seen_rows = false, seen_is_check = false,
       seen_info = false, seen_format = false, seen_lang = false, seen_calc = false, seen_key = false;
  std::vector<std::string> opts, modifiers;
  // The first pair of a key decides.
  const auto first = [](bool& seen) { return !std::exchange(seen, true); };
  // The first piece, before any '&', is the type word.
  for (std::size_t amp = inner.find('&'); amp != std::string_view::npos;) {
    const std::size_t next = inner.find('&', amp + 1);
    const std::string_view pair = inner.substr(amp + 1, next == std::string_view::npos ? next : next - amp - 1);
    amp = next;
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = pair.substr(eq + 1);
    if (key == "name") {
      if (first(seen_name)) v.name = value;
    } else if (key == "default") {
      if (first(seen_default)) v.default_value = std::string(value);
    } else if (key == "width") {
      if (first(seen_width)) v.width = parse_u32(value);
    } else if (key == "rows") {
      if (first(seen_rows)) v.rows = parse_u32(value);
    } else if (key == "isCheck") {
      if (first(seen_is_check)) v.is_check = value == "1";
    } else if (key == "info") {
      if (first(seen_info)) v.info = std::string(value);
    } else if (key == "format") {
      if (first(seen_format)) v.format = std::string(value);
    } else if (key == "lang") {
      if (first(seen_lang)) v.lang = std::string(value);
    } else if (key == "calc") {
      if (first(seen_calc)) v.calc = parse_i32(value);
    } else if (key == "key") {
      if (first(seen_key)) v.key = std::string(value);
    } else if (key == "opt") {
      opts.emplace_back(value);
    } else if (key == "modifier") {
      modifiers.emplace_back(value);
    }
  }
  if (!seen_name) v.name = "var_" + std::to_string(v.start);
  if (v.var_type == FillInType::Menu && !opts.empty()) v.options = std::move(opts);
  if (v.var_type == FillInType::Clavier && !modifiers.empty()) v.modifiers = std::move(modifiers);
}

// What a variable's characters are replaced by; none for a clavier token,
// which stays in the text.
std::optional<std::string_view> replacement_of(const FillInVariable& v, std::string& scratch) {
  const auto value_or_default = [&]() -> std::string_view {
    if (v.value) return *v.value;
    if (v.default_value) return *v.default_value;
    return {};
  };
  switch (v.var_type) {
    case FillInType::Clavier: return std::nullopt;
    case FillInType::Note:
    case FillInType::Cursor: return std::string_view();
    case FillInType::Check:
      if (v.is_check != true) return std::string_view();
      scratch = v.info.value_or("");
      scratch += value_or_default();
      return std::string_view(scratch);
    default: return value_or_default();
  }
}

}  // namespace

bool has_fillin_variables(std::string_view content) {
  static constexpr std::string_view kFormTokens[] = {"%filltext", "%fillarea", "%fillnote",
                                                     "%fillcheck", "%fillmenu", "%date"};
  return std::any_of(std::begin(kFormTokens), std::end(kFormTokens),
                     [&](std::string_view t) { return content.find(t) != std::string_view::npos; });
}

std::vector<FillInVariable> parse_variables(std::string_view content) {
  // Tokens are found first and the variables made in one allocation: a
  // variable is large, and moving thousands of them as a vector grows costs
  // more than the scan.
  struct Span {
    std::size_t begin;
    Token token;
  };
  std::vector<Span> spans;
  for (std::size_t pos = content.find('%'); pos != std::string_view::npos; pos = content.find('%', pos)) {
    const std::optional<Token> token = token_at(content, pos);
    if (!token) {
      ++pos;
      continue;
    }
    spans.push_back({pos, *token});
    pos = token->end;
  }

  std::vector<FillInVariable> variables;
  if (spans.empty()) return variables;
  variables.reserve(spans.size());
  const std::vector<std::uint64_t> lines = line_table(content);
  CharCounter counter(content);
  for (const Span& span : spans) {
    FillInVariable& v = variables.emplace_back();
    v.var_type = span.token.type;
    v.raw = content.substr(span.begin, span.token.end - span.begin);
    v.start = counter.at(span.begin);
    v.end = counter.at(span.token.end);
    v.row = line_of(lines, v.start);
    v.col_start = v.start - lines[v.row];
    v.col_end = v.end - lines[line_of(lines, v.end)];
    read_options(v);
  }
  return variables;
}

void fill_clipboard_variables(std::vector<FillInVariable>& variables, const std::optional<std::string>& clipboard) {
  if (!clipboard) return;
  for (auto& v : variables) {
    if (v.var_type == FillInType::Clipboard) v.value = *clipboard;
  }
}

RenderedContent render_content(std::string_view content, const std::vector<FillInVariable>& variables) {
  // The text being rendered is head[0, kept) followed by the reverse of
  // `tail_reversed`. Going from the largest start down, a replacement
  // normally lands at or before `kept`, so it only moves characters from the
  // head onto the tail: linear in all.
  const Chars head = split_chars(content);
  std::size_t kept = head.size();
  Chars tail_reversed;

  const FillInVariable* cursor = nullptr;
  for (const auto& v : variables) {
    if (v.var_type == FillInType::Cursor) {
      cursor = &v;
      break;
    }
  }
  std::optional<std::uint64_t> cursor_pos;
  if (cursor) cursor_pos = cursor->start;

  std::vector<std::size_t> order(variables.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return variables[a].start > variables[b].start; });

  std::string scratch;
  for (std::size_t index : order) {
    const FillInVariable& v = variables[index];
    const std::optional<std::string_view> replacement = replacement_of(v, scratch);
    if (!replacement) continue;
    const Chars with = split_chars(*replacement);
    const std::uint64_t length = kept + tail_reversed.size();
    const std::uint64_t start = std::min<std::uint64_t>(v.start, length);
    const std::uint64_t end = std::min<std::uint64_t>(std::max(v.end, v.start), length);

    if (start <= kept) {
      if (end > kept) {
        tail_reversed.resize(tail_reversed.size() - (end - kept));
      } else {
        for (std::size_t i = kept; i > end; --i) tail_reversed.push_back(head[i - 1]);
      }
      tail_reversed.insert(tail_reversed.end(), with.rbegin(), with.rend());
      kept = start;
    } else {
      // Only positions past the original end can reach into the tail.
      const std::size_t size = tail_reversed.size();
      const auto from = tail_reversed.begin() + static_cast<std::ptrdiff_t>(size - (end - kept));
      const auto to = tail_reversed.begin() + static_cast<std::ptrdiff_t>(size - (start - kept));
      tail_reversed.insert(tail_reversed.erase(from, to), with.rbegin(), with.rend());
    }

    if (cursor_pos && v.start < *cursor_pos) {
      const std::int64_t moved = static_cast<std::int64_t>(*cursor_pos) + static_cast<std::int64_t>(with.size()) -
                                 static_cast<std::int64_t>(end - start);
      cursor_pos = static_cast<std::uint64_t>(std::max<std::int64_t>(moved, 0));
    }
  }

  RenderedContent rendered;
  rendered.text.reserve(content.size());
  for (std::size_t i = 0; i < kept; ++i) append_char(rendered.text, head[i]);
  for (auto it = tail_reversed.rbegin(); it != tail_reversed.rend(); ++it) append_char(rendered.text, *it);
  if (cursor_pos) {
    const std::uint64_t total = kept + tail_reversed.size();
    rendered.cursor_offset = total > *cursor_pos ? total - *cursor_pos : 0;
  }
  return rendered;
}

}  // namespace mq::fillin
