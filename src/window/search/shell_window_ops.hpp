// The search and clipboard windows' operations over the application shell.
//
// Thread-safety: any thread; the shell carries each operation to the main
// thread.
#pragma once

#include "shell/shell.hpp"
#include "window/search/search_window.hpp"

namespace mq::window::search {

class ShellWindowOps final : public WindowOps {
 public:
  explicit ShellWindowOps(shell::Shell& shell) : shell_(shell) {}

  bool has_window(std::string_view label) override { return shell_.has_window(label); }
  base::Result<bool, std::string> is_visible(std::string_view label) override { return shell_.is_visible(label); }
  Status set_size(std::string_view label, double width, double height) override {
    return shell_.set_size(label, context::LogicalSize{width, height});
  }
  Status center(std::string_view label) override { return shell_.center(label); }
  Status show(std::string_view label) override { return shell_.show(label); }
  Status hide(std::string_view label) override { return shell_.hide(label); }
  Status focus(std::string_view label) override { return shell_.focus(label); }
  void flush() override;
  void emit(std::string_view event, std::string payload_json) override { shell_.emit(event, std::move(payload_json)); }

 private:
  shell::Shell& shell_;
};

}  // namespace mq::window::search
