/*
 * Cuts text into search tokens in one pass, then sorts them and drops repeats. append_tokens emits
 * views into its input, so tokenize keeps the lowered string alive until it has copied the
 * distinct views into owned strings.
 */
#include "clipboard/clipboard_tokens.hpp"

#include <algorithm>
#include <optional>

#include "text/unicode.hpp"

namespace mq::db {
namespace {

// Upper-case letters would act as separators here, which is why the input must be lowered first.
bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

void append_tokens(std::string_view lowered, std::vector<std::string_view>& out) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t run = kNone;       // start of the current ASCII run
  std::size_t previous = kNone;  // start of the previous character, when it was non-ASCII Alphabetic
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(lowered[pos]);
    if (is_ascii_alnum(byte)) {
      if (run == kNone) run = start;
      ++pos;
      previous = kNone;
      continue;
    }
    if (run != kNone) out.push_back(lowered.substr(run, start - run));
    run = kNone;
    if (byte < 0x80) {
      ++pos;
      previous = kNone;
      continue;
    }
    const std::optional<char32_t> c = text::next_code_point(lowered, pos);
    if (c && text::is_alphabetic(*c)) {
      out.push_back(lowered.substr(start, pos - start));
      // For 中文, three bytes each, this adds bytes 0 to 6 after 文 itself; 中a文 gives no pair,
      // because the ASCII run reset previous.
      if (previous != kNone) out.push_back(lowered.substr(previous, pos - previous));
      previous = start;
    } else {
      previous = kNone;
    }
  }
  if (run != kNone) out.push_back(lowered.substr(run));
}

std::vector<std::string> tokenize(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::vector<std::string_view> views;
  append_tokens(lowered, views);
  // unique drops only adjacent equals, hence the sort.
  std::sort(views.begin(), views.end());
  views.erase(std::unique(views.begin(), views.end()), views.end());
  return {views.begin(), views.end()};
}

}  // namespace mq::db
