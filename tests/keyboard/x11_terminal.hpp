// The target application of the insertion tests under X: an xterm running
// `cat > FILE` with the keyboard focus, so that the file shows what the
// terminal received.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/x11_display.hpp"

namespace mq::keyboard::testing {

class Terminal {
 public:
  // Starts the terminal, running the shell commands `setup` ("stty -icanon;
  // ", say) before cat, and gives it the keyboard once it is on screen;
  // there is no window manager to do it. `name` must be new to the display:
  // an earlier terminal may not be gone yet. Throws when it cannot start.
  Terminal(mq::testing::X11Display& display, const std::string& name, const std::string& setup = "")
      : display_(display), file_(std::filesystem::path(::testing::TempDir()) / (name + ".txt")) {
    std::filesystem::remove(file_);
    const std::string title = "mq-" + name;
    pid_ = display.spawn({"xterm", "-title", title, "-e", "sh", "-c", setup + "exec cat > '" + file_.string() + "'"});
    if (!display.focus_window(title, mq::testing::X11Display::FocusBy::kDirectly)) {
      throw std::runtime_error("the terminal " + title + " did not get the focus");
    }
  }
  ~Terminal() { display_.stop(pid_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // What cat has written so far.
  std::string contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  mq::testing::X11Display& display_;
  std::filesystem::path file_;
  pid_t pid_ = -1;
};

}  // namespace mq::keyboard::testing
