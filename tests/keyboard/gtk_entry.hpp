// A target of the insertion tests under X: a GTK 3 entry in a window of its
// own (gtk_entry_client.cpp) with the keyboard focus; its text is read back
// from the file the client rewrites at every change.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/x11_display.hpp"

namespace mq::keyboard::testing {

class GtkEntry {
 public:
  // Starts the window and gives it the keyboard once it is on screen.
  // `name` must be new to the display. Throws when it cannot start.
  GtkEntry(mq::testing::X11Display& display, const std::string& name)
      : display_(display), file_(std::filesystem::path(::testing::TempDir()) / (name + ".txt")) {
    std::filesystem::remove(file_);
    const std::string title = "mq-" + name;
    pid_ = display.spawn({MQ_GTK_ENTRY_CLIENT, title, file_.string()});
    if (!display.focus_window(title, mq::testing::X11Display::FocusBy::kWindowManager)) {
      throw std::runtime_error("the entry " + title + " did not get the focus");
    }
    // The window is mapped before the entry has the focus inside it.
    if (!mq::testing::X11Display::wait_until([&] { return std::filesystem::exists(file_); })) {
      throw std::runtime_error("the entry " + title + " wrote nothing");
    }
  }
  ~GtkEntry() { display_.stop(pid_); }
  GtkEntry(const GtkEntry&) = delete;
  GtkEntry& operator=(const GtkEntry&) = delete;

  // The entry's text.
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
