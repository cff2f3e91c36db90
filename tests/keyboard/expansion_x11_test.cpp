// Expansion end to end on a real X server with openbox: the RECORD hook, the
// listener and trigger check, the executor with the XTest simulator and the
// X11 clipboard, the foreground window, over a store holding a small
// library. The user types with xdotool into an xterm running `cat > FILE`.
//
// The hook can be entered once per process, so the whole suite shares one
// listener; each test sets the settings and the groups' rules it needs.
// The terminal edits its line itself (Backspace erases), so a line reaches
// the file, as the user sees it, once Return is typed; Return is typed once
// every expansion expected so far has finished.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/library_reads.hpp"
#include "db/trigger.hpp"
#include "expansion/runner.hpp"
#include "fakes/journal.hpp"
#include "fakes/recording_sound.hpp"
#include "fakes/recording_stats.hpp"
#include "fakes/journal_events.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"
#include "keyboard/detector.hpp"
#include "keyboard/executor.hpp"
#include "keyboard/listener.hpp"
#include "keyboard/trigger.hpp"
#include "keyboard/chromium_textarea.hpp"
#include "keyboard/gtk_entry.hpp"
#include "keyboard/x11_terminal.hpp"
#include "platform/data_protection.hpp"
#include "platform/x11/clipboard.hpp"
#include "platform/x11/foreground_window.hpp"
#include "platform/x11/record_hook.hpp"
#include "platform/x11/xtest_simulator.hpp"
#include "support/x11_display.hpp"
#include "vellum/temp_dir.hpp"
#include "vellum/vellum.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mq::keyboard {
namespace {

using mq::testing::X11Display;

// Everything one process runs for expansion, wired as the program does.
struct Engine {
  explicit Engine(const std::string& display_name) {
    auto opened = vellum::Db::open(dir.path() / "store");
    if (!opened) throw std::runtime_error(opened.error().to_string());
    db = std::make_shared<db::Database>(std::move(*opened),
                                        std::make_shared<platform::DataProtection>(dir.path() / "secret.key"));
    auto xtest = platform::x11::XTestSimulator::open(display_name);
    if (!xtest) throw std::runtime_error(xtest.error());
    simulator = std::move(*xtest);
    auto selections = platform::x11::X11Clipboard::open(display_name);
    if (!selections) throw std::runtime_error(selections.error());
    clipboard = std::move(*selections);
    clipboard_access = std::make_unique<ClipboardAccess>(*clipboard);
    input = std::make_unique<Input>(*simulator, base::system_clock(), &type_ahead);
    executor = std::make_unique<Executor>(
        ExecutorServices{*input, *clipboard_access, sound, runner, fillins, stats, last, base::system_clock(),
                         &type_ahead});
    foreground = std::make_unique<platform::x11::X11ForegroundWindow>(display_name);
    hook = std::make_unique<platform::x11::RecordHook>(display_name);
    check = std::make_unique<TriggerCheck>(typed, *foreground, *executor, base::system_clock(), &type_ahead);
    check->set_database(db);
    windows.add_window("main");
    listener = std::make_unique<Listener>(ListenerServices{*hook, windows, events, typed, *check, &type_ahead});
  }

  // The usage keys of the expansions made so far, in order.
  std::vector<std::string> expansions() const {
    std::vector<std::string> keys;
    for (const auto& entry : journal.entries()) {
      const auto at = entry.find(" stats ");
      if (at != std::string::npos) keys.push_back(entry.substr(at + 7, entry.rfind(' ') - at - 7));
    }
    return keys;
  }

  vellum::testing::TempDir dir;
  std::shared_ptr<db::Database> db;
  fakes::VirtualClock unused_clock;
  fakes::Journal journal{unused_clock};
  fakes::RecordingSound sound{journal};
  fakes::RecordingStats stats{journal};
  fakes::RecordingLastExpanded last{journal};
  fakes::RecordingLastWindow last_window{journal};
  fakes::RecordingWindows windows{journal};
  fakes::JournalEvents events{journal};
  expansion::CodeRunner runner;
  fillin::FillInRequests fillins{last_window, base::system_clock()};
  std::unique_ptr<platform::x11::XTestSimulator> simulator;
  std::unique_ptr<platform::x11::X11Clipboard> clipboard;
  std::unique_ptr<ClipboardAccess> clipboard_access;
  TypeAhead type_ahead;
  std::unique_ptr<Input> input;
  std::unique_ptr<Executor> executor;
  std::unique_ptr<platform::x11::X11ForegroundWindow> foreground;
  std::unique_ptr<platform::x11::RecordHook> hook;
  TypedText typed;
  std::unique_ptr<TriggerCheck> check;
  std::unique_ptr<Listener> listener;
};

class ExpansionX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new X11Display({.window_manager = true});
    engine_ = new Engine(display_->name());
    make_library();
    engine_->listener->start();
    if (!engine_->listener->is_running()) throw std::runtime_error("the listener did not start");
  }

  // The hook returns only when its server goes, so the other X clients
  // close first, while the server is there to answer; then the server, and
  // with it the listener's thread.
  static void TearDownTestSuite() {
    engine_->executor.reset();
    engine_->clipboard_access.reset();
    engine_->clipboard.reset();
    engine_->input.reset();
    engine_->simulator.reset();
    delete display_;
    delete engine_;
  }

  // Group "Work" holds "sig"; group "Always" holds "ok", expanding
  // everywhere, as the control that the engine is still at work.
  static void make_library() {
    db::Database& db = *engine_->db;
    const auto root = db::create_root_group(db);
    if (!root) throw std::runtime_error(root.error().to_string());
    auto add = [&](const std::string& title, const std::string& abbr, const std::string& content) {
      const auto group = db.create_group(title, *root);
      if (!group) throw std::runtime_error(group.error().to_string());
      const std::string raw = R"({"gid":null,"public":false,"description":")" + title +
                              R"(","rawurl":"","files":[{"filename":")" + abbr + R"(.txt","content":")" + content +
                              R"(","env":"plain","abbr":")" + abbr + R"("}]})";
      if (auto snippet = db.create_snippet(raw, group->key); !snippet) {
        throw std::runtime_error(snippet.error().to_string());
      }
      return group->key;
    };
    work_group_ = add("Work", "sig", "Best regards");
    add("Always", "ok", "OK!");
    if (auto built = db::reset_triggers(db); !built) throw std::runtime_error(built.error().to_string());
  }

  void SetUp() override {
    configure({"spacebar"});
    set_rule("*", {});
    set_selection("clipboard", "user text");
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    terminal_ = std::make_unique<testing::Terminal>(*display_, "expansion-" + test);
    expanded_before_ = engine_->expansions().size();
  }
  void TearDown() override { terminal_.reset(); }

  static void configure(std::vector<std::string> trigger_keys, bool need_trigger_key = true) {
    auto config = engine_->db->get_config();
    ASSERT_TRUE(config.has_value()) << config.error().to_string();
    config->enable_shortcut = true;
    config->enable_need_trigger_key = need_trigger_key;
    config->trigger_keys = std::move(trigger_keys);
    config->trigger_match_type = "right";
    ASSERT_TRUE(engine_->db->save_config(*config).has_value());
  }

  static void set_rule(std::string type, std::vector<std::string> apps) {
    ASSERT_TRUE(engine_->db->update_group_expand_in(work_group_, {std::move(type), std::move(apps)}).has_value());
  }

  static void set_selection(const std::string& selection, const std::string& text) {
    ASSERT_EQ(display_->run({"sh", "-c", "printf %s '" + text + "' | xclip -i -selection " + selection}), 0);
    ASSERT_TRUE(X11Display::wait_until([&] { return selection_text(selection) == text; }));
  }

  static std::string selection_text(const std::string& selection) {
    try {
      return display_->output_of({"xclip", "-o", "-selection", selection});
    } catch (const std::runtime_error&) {
      return "";
    }
  }

  static void type(const std::string& text, int delay_ms = 0) {
    ASSERT_EQ(display_->run({"xdotool", "type", "--delay", std::to_string(delay_ms), text}), 0);
  }

  // The expansions made in this test, once there are `count` of them (and
  // the clipboard is the user's again).
  std::vector<std::string> expansions_once(std::size_t count) {
    std::vector<std::string> made;
    X11Display::wait_until([&] {
      const auto all = engine_->expansions();
      made.assign(all.begin() + static_cast<std::ptrdiff_t>(expanded_before_), all.end());
      return made.size() >= count && selection_text("clipboard") == "user text";
    });
    return made;
  }

  // Ends the line and waits for the terminal to hand it to the file.
  bool line_is(const std::string& text) { return lines_are(text + "\n"); }
  // Ends the line and waits for the file to hold `lines`.
  bool lines_are(const std::string& lines) {
    if (display_->run({"xdotool", "key", "Return"}) != 0) return false;
    return X11Display::wait_until([&] { return terminal_->contents() == lines; });
  }

  static inline X11Display* display_ = nullptr;
  static inline Engine* engine_ = nullptr;
  static inline std::string work_group_;
  std::unique_ptr<testing::Terminal> terminal_;
  std::size_t expanded_before_ = 0;
};

TEST_F(ExpansionX11Test, TheAbbreviationBecomesTheSnippetAndTheClipboardComesBack) {
  type("hello sig ");
  EXPECT_EQ(expansions_once(1), std::vector<std::string>{"sig"});
  EXPECT_TRUE(line_is("hello Best regards")) << terminal_->contents();
  EXPECT_EQ(selection_text("clipboard"), "user text");
}

// Every data format another application reads from the clipboard, with its
// bytes; none when the clipboard has no owner. The program's marks are not
// the user's data. A clipboard changing hands during the reads is never
// equal to one read whole.
std::optional<std::map<std::string, std::string>> offered(X11Display& display) {
  std::string targets;
  try {
    targets = display.output_of({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  std::map<std::string, std::string> formats;
  std::istringstream lines(targets);
  for (std::string name; std::getline(lines, name);) {
    if (name == "TARGETS" || name == "TIMESTAMP" || name == "application/x-mirabelquill-own" ||
        name == "x-kde-passwordManagerHint") {
      continue;
    }
    try {
      formats[name] = display.output_of({"xclip", "-o", "-selection", "clipboard", "-t", name});
    } catch (const std::runtime_error&) {
      // The clipboard changed hands between the list and this read.
      return std::map<std::string, std::string>{{"(changed while read)", ""}};
    }
  }
  return formats;
}

// A picture or HTML with its plain text on the clipboard (copied by another
// application: a clipboard of its own) comes back byte for byte after an
// insertion, in a terminal and in a GTK entry; a clipboard without owner
// has none afterwards.
TEST_F(ExpansionX11Test, TheUsersClipboardComesBackWholeOrStaysWithoutOwner) {
  auto other = platform::x11::X11Clipboard::open(display_->name());
  ASSERT_TRUE(other.has_value()) << other.error();
  auto picture = std::make_shared<platform::RgbaImage>(platform::RgbaImage::uninitialized(200, 100));
  for (std::size_t i = 0; i < std::size_t{200} * 100 * 4; ++i) picture->data()[i] = static_cast<std::uint8_t>(i * 31);
  const std::vector<std::pair<std::string, std::function<void()>>> copies = {
      {"a PNG", [&] { ASSERT_TRUE((*other)->set_image(picture, platform::HistoryHint::Record).has_value()); }},
      {"HTML with its plain text",
       [&] {
         ASSERT_TRUE((*other)
                         ->write(platform::Selection::Clipboard,
                                 platform::ClipboardContent("Quarterly figures", "<b>Quarterly</b> figures"))
                         .has_value());
       }},
      {"nothing",
       [&] {
         ASSERT_TRUE((*other)->write(platform::Selection::Clipboard, platform::ClipboardContent("x")).has_value());
         ASSERT_TRUE((*other)
                         ->put_back(platform::Selection::Clipboard, std::nullopt, platform::HistoryHint::Record)
                         .has_value());
       }},
  };
  std::size_t made = 0;
  std::string typed;
  const auto expand_with = [&](const std::string& what, const std::function<void()>& copy,
                               const std::function<bool(const std::string&)>& holds) {
    SCOPED_TRACE(what);
    copy();
    const auto before = offered(*display_);
    if (what.starts_with("nothing")) {
      ASSERT_FALSE(before.has_value());
    } else {
      ASSERT_TRUE(before.has_value() && !before->empty());
    }
    type("sig ");
    ++made;
    ASSERT_TRUE(X11Display::wait_until([&] { return engine_->expansions().size() - expanded_before_ >= made; }));
    typed += "Best regards";
    EXPECT_TRUE(holds(typed));
    // The restore comes 219 ms after the insertion.
    EXPECT_TRUE(X11Display::wait_until([&] { return offered(*display_) == before; }));
  };
  for (const auto& [what, copy] : copies) {
    expand_with(what + " in a terminal", copy,
                [&](const std::string&) { return true; });  // its line reaches the file with Return, below
  }
  EXPECT_TRUE(line_is(typed)) << terminal_->contents();

  testing::GtkEntry entry(*display_, "whole-clipboard-on-gtk");
  typed.clear();
  for (const auto& [what, copy] : copies) {
    expand_with(what + " in a GTK entry", copy, [&](const std::string& text) {
      return X11Display::wait_until([&] { return entry.contents() == text; });
    });
  }
}

TEST_F(ExpansionX11Test, APunctuationTriggerKeyIsErasedWithTheAbbreviation) {
  configure({"period"});
  type("no sig here, sig.");
  EXPECT_EQ(expansions_once(1), std::vector<std::string>{"sig"});
  EXPECT_TRUE(line_is("no sig here, Best regards")) << terminal_->contents();
}

TEST_F(ExpansionX11Test, TheGroupsRuleDecidesForTheForegroundApplication) {
  struct Rule {
    std::string type;
    std::vector<std::string> apps;
    bool expands;
  };
  const std::vector<Rule> rules = {
      {"^", {}, false}, {"-", {"xterm"}, false}, {"-", {"gedit"}, true}, {"@", {"xterm"}, true},
      {"@", {"/usr/bin/gedit"}, false},
  };
  std::string line;
  std::vector<std::string> expected;
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule.type + " " + ::testing::PrintToString(rule.apps));
    set_rule(rule.type, rule.apps);
    type("sig ");
    if (rule.expands) {
      expected.push_back("sig");
      ASSERT_EQ(expansions_once(expected.size()), expected);  // by then the debounce is over
    }
    // "ok" after "sig" shows that the engine has handled "sig" by then: the
    // executor takes the actions in order.
    type("ok ");
    line += rule.expands ? "Best regardsOK!" : "sig OK!";  // each trigger Space goes with its abbreviation
    expected.push_back("ok");
    ASSERT_EQ(expansions_once(expected.size()), expected);
  }
  EXPECT_TRUE(line_is(line)) << terminal_->contents();
}

TEST_F(ExpansionX11Test, AWindowOfThisProcessNeverExpands) {
  Display* display = XOpenDisplay(display_->name().c_str());
  ASSERT_NE(display, nullptr);
  const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, own, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XStoreName(display, own, "mq-own-window");
  XMapWindow(display, own);
  XSync(display, False);
  ASSERT_EQ(display_->run({"xdotool", "search", "--sync", "--name", "^mq-own-window$", "windowactivate", "--sync"}),
            0);

  type("sig ");
  // Back in the terminal, "ok" expands: had "sig" been sent, it would have
  // been made first.
  ASSERT_EQ(display_->run({"xdotool", "search", "--name", "^mq-expansion-AWindowOfThisProcessNeverExpands$",
                           "windowactivate", "--sync"}),
            0);
  type("ok ");
  EXPECT_EQ(expansions_once(1), std::vector<std::string>{"ok"});
  EXPECT_TRUE(line_is("OK!")) << terminal_->contents();
  XDestroyWindow(display, own);
  XCloseDisplay(display);
}

// The user types on without waiting for the expansion: every key after the
// abbreviation comes after the content, once and in order, whatever the
// pace. With a trigger key the Space that triggers is the expansion's and
// goes with the abbreviation; the one after it is the user's.
TEST_F(ExpansionX11Test, KeysTypedDuringTheInsertionComeAfterTheContent) {
  const struct Mode {
    bool trigger_key;
    std::string typed;
  } modes[] = {{false, "hello sig world"}, {true, "hello sig  world"}};
  std::string lines;
  std::size_t expanded = 0;
  for (const auto& mode : modes) {
    configure({"spacebar"}, mode.trigger_key);
    for (const int delay : {20, 60, 150, 400}) {
      SCOPED_TRACE(::testing::Message() << "trigger key " << mode.trigger_key << ", " << delay << " ms");
      type(mode.typed, delay);
      expanded += 1;
      ASSERT_EQ(expansions_once(expanded).size(), expanded);
      lines += "hello Best regards world\n";
      ASSERT_TRUE(lines_are(lines)) << terminal_->contents();
    }
  }
}

// The same in a GTK entry and in a Chromium textarea, which fetch the pasted
// text on their own time: keys that beat the paste there are taken back with
// it and it is pasted again. Each pace appends to the one field.
template <class Target>
void type_on_into(X11Display& display, Target& target, const std::function<void(bool)>& configure,
                  const std::function<std::size_t(std::size_t)>& expansions_once, std::size_t& expanded) {
  const struct Mode {
    bool trigger_key;
    std::string typed;
  } modes[] = {{false, "hello sig world "}, {true, "hello sig  world "}};
  std::string text;
  for (const auto& mode : modes) {
    configure(mode.trigger_key);
    for (const int delay : {20, 60, 150, 400}) {
      SCOPED_TRACE(::testing::Message() << "trigger key " << mode.trigger_key << ", " << delay << " ms");
      ASSERT_EQ(display.run({"xdotool", "type", "--delay", std::to_string(delay), mode.typed}), 0);
      expanded += 1;
      ASSERT_EQ(expansions_once(expanded), expanded);
      text += "hello Best regards world ";
      ASSERT_TRUE(X11Display::wait_until([&] { return target.contents() == text; })) << target.contents();
    }
  }
}

TEST_F(ExpansionX11Test, KeysTypedDuringTheInsertionComeAfterTheContentInAGtkEntry) {
  testing::GtkEntry entry(*display_, "typing-on-gtk");
  std::size_t expanded = 0;
  type_on_into(
      *display_, entry, [](bool trigger_key) { configure({"spacebar"}, trigger_key); },
      [this](std::size_t n) { return expansions_once(n).size(); }, expanded);
}

TEST_F(ExpansionX11Test, KeysTypedDuringTheInsertionComeAfterTheContentInChromium) {
  testing::ChromiumTextarea textarea(*display_, "typing-on-chromium");
  std::size_t expanded = 0;
  type_on_into(
      *display_, textarea, [](bool trigger_key) { configure({"spacebar"}, trigger_key); },
      [this](std::size_t n) { return expansions_once(n).size(); }, expanded);
}

// A key that is not text typed right after the abbreviation ends the
// expansion's claim: it stays where it fell, and wherever that was the
// content is there once, as is each key typed after it. (The terminal's cat
// takes Left and Ctrl+A as bytes of the line.)
TEST_F(ExpansionX11Test, AKeyThatIsNotTextTypedDuringTheInsertionLosesNothing) {
  configure({"spacebar"}, false);
  std::size_t expanded = 0;
  for (const std::string key : {"Left", "Return", "ctrl+a"}) {
    SCOPED_TRACE(key);
    const auto written = terminal_->contents().size();
    type("hello sig", 20);
    ASSERT_EQ(display_->run({"xdotool", "key", key, "type", "--delay", "20", "xyz"}), 0);
    expanded += 1;
    ASSERT_EQ(expansions_once(expanded).size(), expanded);
    ASSERT_EQ(display_->run({"xdotool", "key", "Return"}), 0);
    std::string text;
    ASSERT_TRUE(X11Display::wait_until([&] {
      text = terminal_->contents().substr(written);
      return text.ends_with("\n") && text.find("xyz") != std::string::npos;
    })) << text;
    const auto count = [&](const std::string& part) {
      std::size_t n = 0;
      for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("Best regards"), 1u) << text;
    EXPECT_EQ(count("xyz"), 1u) << text;
    EXPECT_EQ(count("hello "), 1u) << text;
  }
}

TEST_F(ExpansionX11Test, TwoAbbreviationsBackToBackBothExpand) {
  configure({"spacebar"}, false);
  std::string lines;
  std::size_t expanded = 0;
  for (const int delay : {20, 150}) {
    SCOPED_TRACE(::testing::Message() << delay << " ms");
    type("sig sig ok", delay);
    expanded += 3;
    ASSERT_EQ(expansions_once(expanded).size(), expanded);
    lines += "Best regards Best regards OK!\n";
    ASSERT_TRUE(lines_are(lines)) << terminal_->contents();
  }
}

// xdotool types each burst with no pause between keys. The trigger check
// ignores a trigger within 300 ms of the last expansion, so the next burst
// waits for the expansion and that long.
TEST_F(ExpansionX11Test, FastTypingExpandsEveryAbbreviationOnce) {
  const std::vector<std::pair<std::string, std::string>> bursts = {
      {"one sig ", "sig"}, {"two and ok ", "ok"}, {"three sig ", "sig"}};
  std::vector<std::string> expected;
  for (const auto& [burst, abbreviation] : bursts) {
    const auto sent = std::chrono::steady_clock::now();
    type(burst);
    expected.push_back(abbreviation);
    ASSERT_EQ(expansions_once(expected.size()), expected);
    std::this_thread::sleep_until(sent + kTriggerDebounce);
  }
  EXPECT_TRUE(line_is("one Best regardstwo and OK!three Best regards")) << terminal_->contents();
}

}  // namespace
}  // namespace mq::keyboard
