// Input on a real X server, into an xterm running `cat > FILE`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "keyboard/input.hpp"
#include "platform/x11/xtest_simulator.hpp"
#include "support/x11_display.hpp"

namespace mq::keyboard {
namespace {

using testing::X11Display;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InputX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new X11Display(); }
  static void TearDownTestSuite() { delete display_; }

  // Starts an xterm running `cat > FILE` after `setup` (shell commands) and
  // gives it the keyboard.
  void start_terminal(const std::string& setup = "") {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    file_ = std::filesystem::path(::testing::TempDir()) / (test + ".txt");
    std::filesystem::remove(file_);
    // A title of its own: the last test's terminal may not be gone yet.
    const std::string title = "mq-input-" + test;
    terminal_ =
        display_->spawn({"xterm", "-title", title, "-e", "sh", "-c", setup + "exec cat > '" + file_.string() + "'"});
    // Give the terminal the keyboard once it is on screen; there is no
    // window manager to do it.
    ASSERT_EQ(display_->run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$", "windowfocus",
                             "--sync"}),
              0);
    auto simulator = platform::x11::XTestSimulator::open(display_->name());
    ASSERT_TRUE(simulator.has_value()) << simulator.error();
    simulator_ = std::move(*simulator);
    input_ = std::make_unique<Input>(*simulator_, base::system_clock());
  }

  void TearDown() override {
    if (terminal_ != -1) display_->stop(terminal_);
  }

  bool file_becomes(const std::string& text) const {
    return X11Display::wait_until([&] { return read_file(file_) == text; });
  }

  static inline X11Display* display_ = nullptr;
  std::filesystem::path file_;
  pid_t terminal_ = -1;
  std::unique_ptr<platform::x11::XTestSimulator> simulator_;
  std::unique_ptr<Input> input_;
};

TEST_F(InputX11Test, TypeTextTypesTheExactBytes) {
  ASSERT_NO_FATAL_FAILURE(start_terminal());
  ASSERT_TRUE(input_->type_text("Hello world\n").has_value());
  EXPECT_TRUE(file_becomes("Hello world\n")) << read_file(file_);
}

// A terminal pastes the PRIMARY selection on Shift+Insert. The terminal
// hands cat every byte at once (no line editing): the pasted text arrives
// after a round trip to the selection's owner, so nothing typed after it
// could be relied on to follow it.
TEST_F(InputX11Test, PastePastesThePrimarySelection) {
  ASSERT_NO_FATAL_FAILURE(start_terminal("stty -icanon; "));
  display_->spawn({"sh", "-c", "printf %s 'from the selection' | xsel --primary --input --nodetach"});
  ASSERT_TRUE(X11Display::wait_until([] {
    return display_->output_of({"xsel", "--primary", "--output"}) == "from the selection";
  }));
  ASSERT_TRUE(input_->paste().has_value());
  EXPECT_TRUE(file_becomes("from the selection")) << read_file(file_);
}

TEST_F(InputX11Test, DeleteCharsErasesWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(start_terminal());
  ASSERT_TRUE(input_->type_text("sig").has_value());
  ASSERT_TRUE(input_->delete_chars(3).has_value());
  ASSERT_TRUE(input_->send_key("a", {"Shift"}).has_value());
  ASSERT_TRUE(input_->send_key("Enter", {}).has_value());
  EXPECT_TRUE(file_becomes("A\n")) << read_file(file_);
}

}  // namespace
}  // namespace mq::keyboard
