// Input on a real X server, into an xterm running `cat > FILE`.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "keyboard/input.hpp"
#include "keyboard/x11_terminal.hpp"
#include "platform/x11/xtest_simulator.hpp"
#include "support/x11_display.hpp"

namespace mq::keyboard {
namespace {

using mq::testing::X11Display;

class InputX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new X11Display(); }
  static void TearDownTestSuite() { delete display_; }

  // Starts an xterm running `cat > FILE` after `setup` (shell commands) and
  // gives it the keyboard.
  void start_terminal(const std::string& setup = "") {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    terminal_ = std::make_unique<testing::Terminal>(*display_, "input-" + test, setup);
    auto simulator = platform::x11::XTestSimulator::open(display_->name());
    ASSERT_TRUE(simulator.has_value()) << simulator.error();
    simulator_ = std::move(*simulator);
    input_ = std::make_unique<Input>(*simulator_, base::system_clock());
  }

  bool file_becomes(const std::string& text) const {
    return X11Display::wait_until([&] { return terminal_->contents() == text; });
  }

  static inline X11Display* display_ = nullptr;
  std::unique_ptr<testing::Terminal> terminal_;
  std::unique_ptr<platform::x11::XTestSimulator> simulator_;
  std::unique_ptr<Input> input_;
};

TEST_F(InputX11Test, TypeTextTypesTheExactBytes) {
  ASSERT_NO_FATAL_FAILURE(start_terminal());
  ASSERT_TRUE(input_->type_text("Hello world\n").has_value());
  EXPECT_TRUE(file_becomes("Hello world\n")) << terminal_->contents();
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
  EXPECT_TRUE(file_becomes("from the selection")) << terminal_->contents();
}

TEST_F(InputX11Test, DeleteCharsErasesWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(start_terminal());
  ASSERT_TRUE(input_->type_text("sig").has_value());
  ASSERT_TRUE(input_->delete_chars(3).has_value());
  ASSERT_TRUE(input_->send_key("a", {"Shift"}).has_value());
  ASSERT_TRUE(input_->send_key("Enter", {}).has_value());
  EXPECT_TRUE(file_becomes("A\n")) << terminal_->contents();
}

}  // namespace
}  // namespace mq::keyboard
