// The program's windows as the modules below the shell see them: by label
// ("main", "fillin", ...). The members are the shell's own (shell::Shell),
// so the shell can serve as one.
//
// Thread-safety: an implementation states its own; the shell's may be called
// from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::window {

using WindowResult = base::Result<void, std::string>;

class Windows {
 public:
  virtual ~Windows() = default;

  virtual bool has_window(std::string_view label) = 0;
  // Each fails with the shell's text, or when no window has the label.
  virtual WindowResult show(std::string_view label) = 0;
  virtual WindowResult hide(std::string_view label) = 0;
  virtual WindowResult focus(std::string_view label) = 0;
  // Centres the window on its monitor.
  virtual WindowResult center(std::string_view label) = 0;
};

}  // namespace mq::window
