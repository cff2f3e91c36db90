// The search and clipboard windows' operations as a fake that writes each
// call to a Journal: "size search 720x152", "center search", "show search",
// "focus search", "hide search", "flush", "emit search-window-opened null".
// Windows exist when the test adds them; a hidden window turns visible on
// show.
#pragma once

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>

#include "fakes/journal.hpp"
#include "window/search/search_window.hpp"

namespace mq::fakes {

class RecordingWindowOps : public window::search::WindowOps {
 public:
  explicit RecordingWindowOps(Journal& journal) : journal_(journal) {}

  void add_window(std::string label, bool visible = false) { visible_[std::move(label)] = visible; }
  // is_visible fails with `error` from now on.
  void fail_visibility(std::string error) { visibility_error_ = std::move(error); }
  bool visible(const std::string& label) const { return visible_.at(label); }

  bool has_window(std::string_view label) override { return visible_.contains(std::string(label)); }
  base::Result<bool, std::string> is_visible(std::string_view label) override {
    if (visibility_error_) return base::unexpected(*visibility_error_);
    return found(label) ? base::Result<bool, std::string>(visible_.at(std::string(label)))
                        : base::unexpected(std::string("no window"));
  }
  Status set_size(std::string_view label, double width, double height) override {
    return step(fmt::format("size {} {}x{}", label, width, height), label);
  }
  Status center(std::string_view label) override { return step(fmt::format("center {}", label), label); }
  Status show(std::string_view label) override {
    if (found(label)) visible_[std::string(label)] = true;
    return step(fmt::format("show {}", label), label);
  }
  Status hide(std::string_view label) override {
    if (found(label)) visible_[std::string(label)] = false;
    return step(fmt::format("hide {}", label), label);
  }
  Status focus(std::string_view label) override { return step(fmt::format("focus {}", label), label); }
  void flush() override { journal_.add("flush"); }
  void emit(std::string_view event, std::string payload_json) override {
    journal_.add(fmt::format("emit {} {}", event, payload_json));
  }

 private:
  bool found(std::string_view label) const { return visible_.contains(std::string(label)); }
  Status step(std::string text, std::string_view label) {
    journal_.add(std::move(text));
    if (!found(label)) return base::unexpected(std::string("no window"));
    return {};
  }

  Journal& journal_;
  std::map<std::string, bool> visible_;
  std::optional<std::string> visibility_error_;
};

}  // namespace mq::fakes
