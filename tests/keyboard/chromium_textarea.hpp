// A target of the insertion tests under X: a `<textarea>` in Chromium (an
// app window on a page of a loopback server) with the keyboard focus; the
// page posts the textarea's value to the server at every change, and the
// latest is what `contents` reads back.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "support/x11_display.hpp"

namespace mq::keyboard::testing {

class ChromiumTextarea {
 public:
  // Starts Chromium on the page and gives its window the keyboard. Throws
  // when it cannot start.
  ChromiumTextarea(mq::testing::X11Display& display, const std::string& name)
      : display_(display), profile_(std::filesystem::path(::testing::TempDir()) / ("chromium-" + name)) {
    const std::string title = "mq-" + name;
    server_.serve("/", {.body = "<!doctype html><title>" + title +
                                "</title><textarea id=t autofocus rows=4 cols=60></textarea><script>"
                                "const t = document.getElementById('t'); let n = 0;"
                                "t.addEventListener('input', () => fetch('/value?n=' + ++n, {method: 'POST', body: t.value}));"
                                "</script>",
                        .headers = {{"Content-Type", "text/html; charset=utf-8"}}});
    server_.serve("/value", {.status = 204});
    std::filesystem::remove_all(profile_);
    std::vector<std::string> command = {"chromium", "--user-data-dir=" + profile_.string(), "--no-first-run",
                                        "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
                                        "--app=" + server_.url("/")};
    if (::geteuid() == 0) command.push_back("--no-sandbox");  // Chromium refuses root otherwise
    pid_ = display.spawn(command);
    if (!display.focus_window(title, mq::testing::X11Display::FocusBy::kWindowManager)) {
      throw std::runtime_error("Chromium showing " + title + " did not get the focus");
    }
  }
  ~ChromiumTextarea() {
    display_.stop(pid_);
    std::filesystem::remove_all(profile_);
  }
  ChromiumTextarea(const ChromiumTextarea&) = delete;
  ChromiumTextarea& operator=(const ChromiumTextarea&) = delete;

  // The textarea's value after its latest change ("" before any). The
  // posts may arrive out of order: each carries its change's number.
  std::string contents() const {
    std::string value;
    long latest = 0;
    for (const auto& request : server_.log()) {
      if (request.path != "/value") continue;
      if (const long n = std::stol(request.query_value("n").value_or("0")); n > latest) {
        latest = n;
        value = request.body;
      }
    }
    return value;
  }

 private:
  mq::testing::X11Display& display_;
  std::filesystem::path profile_;
  mq::testing::LoopbackServer server_;
  pid_t pid_ = -1;
};

}  // namespace mq::keyboard::testing
