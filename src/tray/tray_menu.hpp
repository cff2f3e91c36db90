// The system-tray menu, as the settings commands see it.
//
// Thread-safety: an implementation states its own.
#pragma once

#include <string>

#include "base/result.hpp"

namespace mq::tray {

class TrayMenu {
 public:
  virtual ~TrayMenu() = default;

  // Builds the menu anew from the saved settings (their language; the
  // default settings when they cannot be loaded) and installs it on the tray
  // icon. Without a tray icon it does nothing and succeeds. Fails with the
  // window shell's error text.
  virtual base::Result<void, std::string> rebuild_tray_menu() = 0;
};

}  // namespace mq::tray
