// Seeded generators of records and texts for the property and fuzz tests.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "fixtures.hpp"
#include "records/applications.hpp"
#include "records/capture.hpp"
#include "records/capture_settings.hpp"
#include "records/clipboard.hpp"
#include "records/fillin.hpp"
#include "records/gist.hpp"
#include "records/library.hpp"
#include "records/ocr.hpp"
#include "records/settings.hpp"
#include "records/stats.hpp"
#include "records/sync.hpp"

namespace mq::records::fixtures {

// Builds random records out of a few primitive draws: below feeds coin, text, integer and the
// rest, and those fill the records. One engine serves all methods, so the seed and the order of
// calls together decide the output, and an added draw changes everything after it. Records are
// built in braces, where the draws run left to right; function arguments in parentheses have no
// such order. The standard leaves the distribution's algorithm open, so another library may give
// other values for the same seed.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1, as the distribution includes both its bounds. n has to be at least 1: for 0
  // the subtraction wraps round and the result could be any 64-bit number.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 0; }

  // Valid UTF-8 over the characters the writer treats differently.
  std::string text() {
    // Each piece is one whole character of one to four bytes, so any sequence of them is valid
    // UTF-8. The zero byte needs its explicit length, since a string_view made from the bare
    // literal would stop at it and be empty.
    static const std::string_view pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\x7f", "\x01", "\x1f", "\n", "\t",
                                              "\b", "\f", "\r", std::string_view("\0", 1), "\xc3\xa9",
                                              "\xe2\x82\xac", "\xef\xbf\xbf", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"};
    std::string out;
    // Draws the count once, 0 to 11, so the empty text occurs too.
    for (std::uint64_t n = below(12); n > 0; --n) out += pieces[below(std::size(pieces))];
    return out;
  }

  // Favours the edges of the type: a quarter of the draws each go to the minimum, the maximum and
  // 0 to 9, and the last quarter to any bit pattern. For unsigned types the minimum is 0.
  template <class I>
  I integer() {
    switch (below(4)) {
      case 0: return std::numeric_limits<I>::min();
      case 1: return std::numeric_limits<I>::max();
      case 2: return static_cast<I>(below(10));
      // The cast keeps the low bits, for example the lower 32 of the 64 drawn for a 32-bit type.
      default: return static_cast<I>(rng_());
    }
  }

  double finite_double() {
    switch (below(4)) {
      // Whole numbers from -1000 to 999. The cast to a signed type comes before the subtraction,
      // which would wrap round in unsigned arithmetic.
      case 0: return static_cast<double>(static_cast<std::int64_t>(below(2000)) - 1000);
      case 1: {
        // Includes negative zero, the smallest subnormal and the largest finite double, next to
        // very large and very small powers of ten.
        static const double special[] = {1e16, 1e-7, 0.1, -0.0, 5e-324, 1.7976931348623157e308, 22.5, 1e15, 1e-5};
        return special[below(std::size(special))];
      }
      // Half of all draws land here, as cases 2 and 3 have no label of their own.
      default: {
        double d;
        // Random bits reach all magnitudes evenly, which a uniform range would not. Infinities and
        // NaNs, about 1 pattern in 2048, are drawn again because JSON has no number for them.
        do d = std::bit_cast<double>(rng_()); while (!std::isfinite(d));
        return d;
      }
    }
  }

  float finite_float() {
    float f;
    // Uses the low 32 bits of a draw; about 1 pattern in 256 is not finite and is redrawn.
    do f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_())); while (!std::isfinite(f));
    return f;
  }

  std::vector<std::string> texts() {
    // The size, 0 to 3, is fixed first and then the empty strings are filled in place.
    std::vector<std::string> out(below(4));
    for (auto& s : out) s = text();
    return out;
  }

  // v is drawn by the caller before the coin is tossed, so its draws are used up even when the
  // result is empty.
  template <class T>
  std::optional<T> maybe(T v) {
    return coin() ? std::optional<T>(std::move(v)) : std::nullopt;
  }

  // Draws any kind of JSON value. Arrays and objects are possible at depths 0 to 3; from depth 4
  // the choice shrinks to the six scalar cases, which ends the recursion.
  Value value(int depth = 0) {
    switch (below(depth > 3 ? 6 : 8)) {
      case 0: return nullptr;
      case 1: return coin();
      case 2: return integer<std::uint64_t>();
      // Setting the sign bit makes any draw negative: 5 becomes -9223372036854775803. Case 2
      // covers the numbers from 0 up.
      case 3: return integer<std::int64_t>() | std::numeric_limits<std::int64_t>::min();  // negative
      case 4: return finite_double();
      case 5: return text();
      case 6: {
        Value a = Value::array();
        for (std::uint64_t n = below(4); n > 0; --n) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        Value o = Value::object();
        // Two equal keys overwrite each other, so the object may hold fewer members than were
        // drawn. The value is drawn before its key, as the right side of an assignment is
        // evaluated first.
        for (std::uint64_t n = below(4); n > 0; --n) o[text()] = value(depth + 1);
        return o;
      }
    }
  }

  Runtime runtime() {
    return Runtime{text(), texts(), maybe(text()), text(), coin()};
  }

  Settings settings() {
    // The two empty braces are the runtimes and models, which are filled in below.
    Settings s{text(), maybe(text()), text(), integer<std::int32_t>(), text(), integer<std::uint32_t>(), {}, {}};
    for (std::uint64_t n = below(3); n > 0; --n) s.runtimes.push_back(runtime());
    s.models = Models{text(), coin(), coin() ? Version::Server : Version::Mobile};
    return s;
  }

  UtcTime time() {
    // Seconds from the start of year 0000 up to, but not including, the start of year 10000, so
    // the year fits the four digits of the text form.
    const std::int64_t first = -62'167'219'200, end = 253'402'300'800;  // years 0000 to 9999
    // The span of 315'569'520'000 seconds is drawn unsigned and turned back to signed before
    // first, a negative number, is added.
    return UtcTime{first + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(end - first))),
                   static_cast<std::uint32_t>(below(1'000'000'000))};
  }

  // The 4 is the number of Format enumerators. The cast is unchecked, so the bound has to follow
  // the enumeration: too low leaves values untested, too high makes values without a spelling.
  Item item() {
    return Item{text(),
                static_cast<Format>(below(4)),
                time(),
                coin(),
                maybe(integer<std::uint32_t>()),
                maybe(integer<std::int32_t>()),
                maybe(text())};
  }

  // Map keys can repeat, so usage has at most three entries. Both floating-point members are
  // finite, which keeps the record equal to its copy.
  Stats stats() {
    Stats s;
    for (std::uint64_t n = below(4); n > 0; --n) s.usage[text()] = integer<std::uint64_t>();
    s.details = value();
    s.confidence = maybe(finite_double());
    s.duration = finite_float();
    s.timestamp = integer<std::int64_t>();
    return s;
  }

  // Filled by position, as are most records below, so the values must follow the order of the
  // struct's fields. Two neighbouring fields of the same type could be swapped without an error
  // from the compiler.
  Group group() {
    return Group{text(), text(), text(), coin(), texts(), text(), text(), ExpandIn{text(), texts()}, maybe(text()),
                 coin()};
  }

  Snippet snippet() {
    return Snippet{text(), maybe(text()), text(), text(), texts(), text(), text(), coin(), integer<std::int32_t>(),
                   maybe(text())};
  }

  File file() {
    return File{text(), text(), text(), maybe(text()), maybe(text()), maybe(text()), text(), text(), text(),
                maybe(text()), integer<std::int32_t>()};
  }

  // Contains a whole file record, drawn first, followed by the entry's own members.
  TriggerEntry trigger_entry() {
    return TriggerEntry{file(), text(), text(), ExpandIn{text(), texts()}, maybe(text()), text()};
  }

  // The program's own record, not the smaller Runtime of the fixtures, which runtime() draws.
  CustomRuntime custom_runtime() {
    return CustomRuntime{text(), text(), text(), texts(), maybe(text()), text(), maybe(text()), coin()};
  }

  // Starts from the defaults and assigns fields by name, through lists of pointers grouped by
  // type. A field missing from these lists would silently keep its default and go untested, so a
  // new one has to be added here.
  Config config() {
    Config c;
    for (std::string* t : {&c.name, &c.version, &c.trigger_match_type, &c.language, &c.account_type, &c.machine_id,
                           &c.toggle_main_window_hotkey, &c.toggle_app_hotkey, &c.toggle_search_hotkey,
                           &c.toggle_settings_hotkey, &c.create_from_clipboard_hotkey, &c.create_snippet_hotkey,
                           &c.edit_last_expanded_hotkey, &c.reexpand_last_hotkey, &c.toggle_clipboard_hotkey,
                           &c.capture_hotkey}) {
      *t = text();
    }
    // Each text is drawn and then kept or dropped, so any mix of present and absent members can
    // occur.
    for (std::optional<std::string>* t : {&c.key, &c.github_token, &c.gitee_token, &c.user_email, &c.user_avatar,
                                          &c.webdav_url, &c.webdav_username, &c.webdav_password,
                                          &c.webdav_backup_path}) {
      *t = maybe(text());
    }
    for (bool* b : {&c.minimize, &c.autostart, &c.enable_shortcut, &c.enable_sound, &c.enable_need_trigger_key,
                    &c.enable_toolbar, &c.auto_sync, &c.webdav_enabled}) {
      *b = coin();
    }
    c.trigger_keys = texts();
    c.auto_sync_second = integer<std::int32_t>();
    c.daily_goal = integer<std::uint32_t>();
    // Zero to two runtimes, so the empty list is covered.
    for (std::uint64_t n = below(3); n > 0; --n) c.custom_runtimes.push_back(custom_runtime());
    c.ocr_model_config =
        OcrModelConfig{text(), coin(), coin() ? PaddleModelVersion::Server : PaddleModelVersion::Mobile};
    return c;
  }

  // The bounds 5, 3 and 4 limit the three enumerations. The subtype is drawn only after its coin
  // says yes, so unlike with maybe an absent one uses up no further draw.
  ClipboardItem clipboard_item() {
    return ClipboardItem{text(),
                         static_cast<ClipboardItemType>(below(5)),
                         text(),
                         text(),
                         static_cast<ClipboardGroup>(below(3)),
                         coin(),
                         time(),
                         text(),
                         coin() ? std::optional(static_cast<ClipboardSubtype>(below(4))) : std::nullopt,
                         maybe(integer<std::uint32_t>()),
                         maybe(integer<std::uint32_t>()),
                         maybe(integer<std::int32_t>()),
                         maybe(integer<std::int32_t>()),
                         maybe(text()),
                         maybe(text())};
  }

  ClipboardConfig clipboard_config() {
    return ClipboardConfig{coin(), text(), coin(), coin(), coin(), integer<std::uint32_t>(), integer<std::uint32_t>(),
                           text(), integer<std::uint32_t>()};
  }

  // Nested records are built in place; the bounds 4 and 5 again limit enumerations.
  CaptureConfig capture_config() {
    return CaptureConfig{ColorPickerConfig{static_cast<ColorFormat>(below(4))}, PinConfig{coin(), coin()},
                         static_cast<OcrProviderType>(below(5))};
  }

  BackgroundConfig background() {
    BackgroundConfig b{maybe(text()), maybe(text()), maybe(text()), maybe(text()), std::nullopt, maybe(text())};
    // The gradient is either wholly absent or complete: it has no partly filled form.
    if (coin()) b.custom_gradient = CustomGradient{coin(), text(), text(), finite_double()};
    return b;
  }

  // Positions and sizes are drawn apart and at the extremes of their types, so they need not
  // describe a possible screen.
  MonitorInfo monitor() {
    return MonitorInfo{integer<std::uint32_t>(), text(),   integer<std::int32_t>(), integer<std::int32_t>(),
                       integer<std::uint32_t>(), integer<std::uint32_t>(), finite_double(), coin()};
  }

  RecordingResult recording() {
    return RecordingResult{text(), integer<std::uint32_t>(), integer<std::uint32_t>(), integer<std::uint32_t>(),
                           finite_float(), integer<std::uint64_t>()};
  }

  SyncLog sync_log() {
    SyncLog log{text(), integer<std::int64_t>(), text(), text(), text(), std::nullopt};
    if (coin()) {
      // Creates the details inside log and refers to them there, so what is set through d is part
      // of the returned log.
      SyncLogDetails& d = log.details.emplace();
      // Assigns the whole struct, with an empty conflict list, so the conflicts can only be added
      // after this.
      d = {integer<std::uint32_t>(), integer<std::uint32_t>(), integer<std::uint32_t>(), integer<std::uint32_t>(), {}};
      for (std::uint64_t n = below(3); n > 0; --n) {
        d.conflicts.push_back({text(), text(), text(), text(), maybe(text())});
      }
    }
    return log;
  }

  // The fields are drawn independently, so a result may report success and still carry a conflict.
  // The records test the form of the text, not whether its content makes sense.
  WebDavSyncResult webdav_result() {
    WebDavSyncResult r{coin(), text(), text(), integer<std::int64_t>(), maybe(integer<std::int64_t>()),
                       maybe(integer<std::int64_t>()), std::nullopt};
    if (coin()) {
      r.conflict = ConflictInfo{integer<std::int64_t>(), integer<std::int64_t>(), text(), text(), text(), text()};
    }
    return r;
  }

  // The ten types are those listed in the unknown-variant message of the fill-in tests. The
  // positions are unrelated, so end may well be less than start.
  FillInVariable fillin_variable() {
    return FillInVariable{static_cast<FillInType>(below(10)),
                          text(),
                          integer<std::uint64_t>(),
                          integer<std::uint64_t>(),
                          integer<std::uint64_t>(),
                          integer<std::uint64_t>(),
                          integer<std::uint64_t>(),
                          text(),
                          maybe(text()),
                          maybe(integer<std::uint32_t>()),
                          maybe(integer<std::uint32_t>()),
                          maybe(coin()),
                          maybe(texts()),
                          maybe(text()),
                          maybe(text()),
                          maybe(text()),
                          maybe(integer<std::int32_t>()),
                          maybe(text()),
                          maybe(texts()),
                          maybe(text())};
  }

  // Takes an arbitrary JSON value as its second member, nested up to the depth limit of value().
  OcrResponse ocr_response() { return OcrResponse{text(), value(), finite_double()}; }

  // The two empty braces stand for the daily list and the usage map, filled by the loops. Equal
  // days may appear twice in the list, but equal keys merge in the map.
  RawStats raw_stats() {
    RawStats s{integer<std::uint64_t>(), integer<std::uint64_t>(), maybe(text()), {}, {}};
    for (std::uint64_t n = below(3); n > 0; --n) {
      s.daily_usage.push_back({text(), integer<std::uint64_t>(), integer<std::uint64_t>()});
    }
    for (std::uint64_t n = below(4); n > 0; --n) s.snippet_usage[text()] = integer<std::uint64_t>();
    return s;
  }

  DiskCache app_cache() {
    DiskCache c{{}, integer<std::uint64_t>()};
    for (std::uint64_t n = below(3); n > 0; --n) {
      // Covers three states of the icon: none, one whose text is absent, and one with a text.
      c.apps.push_back({text(), text(), coin() ? std::optional<AppIcon>(AppIcon{maybe(text())}) : std::nullopt});
    }
    return c;
  }

  GiteeGist gist() {
    GiteeGist g{text(), maybe(text()), {}, text(), coin(), maybe(text())};
    for (std::uint64_t n = below(3); n > 0; --n) {
      // A file name drawn twice replaces the earlier entry, so there are at most two files. Its
      // four members may all be absent, which gives an empty file record.
      g.files[text()] = {maybe(integer<std::int64_t>()), maybe(text()), maybe(text()), maybe(text())};
    }
    return g;
  }

 private:
  // The only state: copying a generator copies it, and both then continue with the same sequence.
  std::mt19937_64 rng_;
};

}  // namespace mq::records::fixtures
