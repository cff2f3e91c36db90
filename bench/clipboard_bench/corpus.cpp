/*
 * Builds a synthetic clipboard history and search terms from seeded random numbers, so a given
 * seed yields the same data for each engine that is measured. Vocabulary is built once with its
 * own fixed seed, and each Generator picks from it by Zipf rank; that shared word list is why
 * queries made with one seed find items made with another. All draws of a Generator come from one
 * random engine, so adding, removing or reordering a draw changes everything generated after it.
 */
#include "corpus.hpp"

#include <fmt/format.h>

#include <random>

namespace cbench {
namespace {

using mq::records::ClipboardGroup;
using mq::records::ClipboardItem;
using mq::records::ClipboardItemType;

// A fixed start keeps creation times independent of the clock.
constexpr std::int64_t kFirstSecond = 1'700'000'000;

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes suffice up to U+FFFF, the limit of this function: U+4E00 becomes E4 B8 80.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Word and character frequencies follow Zipf's law, as in real text.
std::discrete_distribution<std::size_t> zipf(std::size_t n) {
  // Index 0 is the most frequent rank. For n = 3 the weights 1, 1/2 and 1/3 give probabilities of
  // 6/11, 3/11 and 2/11.
  std::vector<double> weights(n);
  for (std::size_t i = 0; i < n; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
  return {weights.begin(), weights.end()};
}

// The fixed vocabulary: pronounceable words, common CJK characters, domains.
struct Vocabulary {
  std::vector<std::string> words;
  std::vector<std::string> cjk;  // one character each
  std::vector<std::string> domains;

  Vocabulary() {
    std::mt19937_64 rng(42);
    static constexpr std::string_view kOnsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p",
                                                  "r", "s", "t", "v", "z", "st", "tr", "ch", "sh", "th"};
    static constexpr std::string_view kVowels[] = {"a", "e", "i", "o", "u", "ea", "io", "ou"};
    // A word's position is its frequency rank. Duplicates are kept, and a repeated word simply
    // gains the weight of each of its positions.
    for (int i = 0; i < 4000; ++i) {
      std::string word;
      for (int s = 0, n = 1 + static_cast<int>(rng() % 3); s < n; ++s) {
        word += kOnsets[rng() % std::size(kOnsets)];
        word += kVowels[rng() % std::size(kVowels)];
      }
      if (rng() % 3 == 0) word += kOnsets[rng() % std::size(kOnsets)];
      words.push_back(std::move(word));
    }
    // Steps of 1 to 5 spread the characters out. Even 3000 steps of 5 end near U+8893, still
    // within the CJK block and three bytes long.
    for (char32_t c = 0x4E00; cjk.size() < 3000; c += 1 + static_cast<char32_t>(rng() % 5)) {
      std::string s;
      append_utf8(s, c);
      cjk.push_back(std::move(s));
    }
    for (int i = 0; i < 300; ++i) {
      // Domains reuse the 500 most frequent words, so word queries hit URLs too. The endings go
      // .io for i = 0, .com for 1 and 2, .org for 3.
      domains.push_back(words[rng() % 500] + (i % 3 ? ".com" : i % 2 ? ".org" : ".io"));
    }
  }
};

const Vocabulary& vocabulary() {
  static const Vocabulary v;
  return v;
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  const std::string& word() { return vocabulary().words[word_rank_(rng_)]; }
  const std::string& cjk_char() { return vocabulary().cjk[cjk_rank_(rng_)]; }
  // `n` must not be zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  std::string prose() {
    std::string text;
    for (std::size_t i = 0, n = 5 + below(40); i < n; ++i) {
      std::string w = word();
      // Plain ASCII arithmetic works because each word starts with a lowercase consonant.
      if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      text += w;
      text += i + 1 == n ? "." : below(8) == 0 ? ", " : " ";
    }
    return text;
  }
  std::string url() {
    std::string text = fmt::format("https://{}{}/", below(4) == 0 ? "www." : "",
                                   vocabulary().domains[below(vocabulary().domains.size())]);
    for (std::size_t i = 0, n = 1 + below(4); i < n; ++i) text += word() + (below(3) == 0 ? "-" + word() : "") + "/";
    if (below(2) == 0) text += fmt::format("?id={}&ref={}", rng_() % 1000000, word());
    return text;
  }
  std::string code() {
    std::string text;
    for (std::size_t i = 0, n = 1 + below(6); i < n; ++i) {
      text += fmt::format("const {}{} = {}({}, {});\n", word(), capitalised(word()), word(), word(), below(1000));
    }
    return text;
  }
  std::string chinese() {
    std::string text;
    for (std::size_t i = 0, n = 5 + below(30); i < n; ++i) text += below(12) == 0 ? "，" : cjk_char();
    return text + "。";
  }
  // The mask holds the last part to 8 digits, since the width is only a minimum; the total is 40
  // hex digits.
  std::string hash() { return fmt::format("{:016x}{:016x}{:08x}", rng_(), rng_(), rng_() & 0xffffffff); }

  ClipboardItem item(std::size_t n) {
    ClipboardItem item;
    // Multiplying by an odd number modulo 2^64 maps different `n` to different ids, and the ids do
    // not sort in creation order.
    item.id = fmt::format("{:016x}", (n + 1) * 0x9E3779B97F4A7C15ULL);
    item.create_time = {kFirstSecond + static_cast<std::int64_t>(n), 0};
    item.favorite = below(20) == 0;
    // Out of 20: 6 prose, 4 URLs, 3 code, 3 Chinese, 2 hashes and 2 images. With one item in 20 a
    // favourite, about 50 of 10,000 items are favourite images.
    const std::size_t kind = below(20);
    item.type = ClipboardItemType::Text;
    item.group = ClipboardGroup::Text;
    if (kind < 6) {
      item.value = prose();
    } else if (kind < 10) {
      item.value = url();
    } else if (kind < 13) {
      item.value = code();
    } else if (kind < 16) {
      item.value = chinese();
    } else if (kind < 18) {
      item.value = hash();
    } else {
      item.type = ClipboardItemType::Image;
      item.group = ClipboardGroup::Image;
      item.value = fmt::format("/home/me/Pictures/capture_{}.png", n);
      item.width = 1920;
      item.height = 1080;
      if (below(2) == 0) item.note = prose();
    }
    item.search = item.value;
    return item;
  }

  // `length` counts characters; words are ASCII, so bytes serve as well. It must not exceed the
  // longest word, or the loop below cannot end.
  std::string substring(std::size_t length) {
    if (below(5) == 0) {  // Chinese
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += cjk_char();
      return text;
    }
    std::string w;
    do {
      w = word();
    } while (w.size() < length);
    // A 4-letter word and length 2 give a start of 0, 1 or 2.
    return w.substr(below(w.size() - length + 1), length);
  }

 private:
  static std::string capitalised(std::string w) {
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  }

  std::mt19937_64 rng_;
  // The table sizes must equal the vocabulary's, as the drawn rank is used directly as an index.
  std::discrete_distribution<std::size_t> word_rank_ = zipf(vocabulary().words.size());
  std::discrete_distribution<std::size_t> cjk_rank_ = zipf(vocabulary().cjk.size());
};

}  // namespace

std::vector<ClipboardItem> make_items(std::size_t count, std::uint64_t seed) {
  Generator g(seed);
  std::vector<ClipboardItem> items;
  items.reserve(count);
  // Items are drawn in sequence, so a smaller corpus is a prefix of a larger one with the same
  // seed.
  for (std::size_t n = 0; n < count; ++n) items.push_back(g.item(n));
  return items;
}

Queries make_queries(std::size_t per_kind, std::uint64_t seed) {
  Generator g(seed);
  Queries q;
  for (std::size_t i = 0; i < per_kind; ++i) {
    q.one_char.push_back(g.substring(1));
    q.two_chars.push_back(g.substring(2));
    // One in six is the start of a newly drawn hash, not one taken from the corpus; the rest have
    // 3 to 6 characters.
    q.three_plus.push_back(g.below(6) == 0 ? g.hash().substr(0, 6) : g.substring(3 + g.below(4)));
    q.multi.push_back(g.below(4) == 0 ? g.word() + " " + g.cjk_char() : g.word() + " " + g.word());
  }
  return q;
}

ClipboardItem fresh_item(std::size_t n, std::uint64_t seed) {
  // A generator per `n` makes each item independent of how many others are requested.
  Generator g(seed + n);
  ClipboardItem item = g.item(n);
  // The prefix cannot collide with corpus ids, which are purely hexadecimal.
  item.id = fmt::format("fresh-{}", n);
  return item;
}

}  // namespace cbench
