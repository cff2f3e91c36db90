// The tray icon and its menu on an AppIndicator (the StatusNotifierItem
// protocol of the session bus), built from the menu model.
//
// The desktop reports no pointer-enter on an indicator, so the menu is kept
// current otherwise: rebuilt by `rebuild_tray_menu` (the language setter
// calls it), after each click, and whenever the model's inputs change,
// checked every 2 s on the GTK loop. A rebuild that would give the same
// inputs as the menu shown does nothing; real rebuilds are logged.
//
// Without a host for indicators on the desktop the icon is simply not shown.
//
// Thread-safety: main (GTK) thread only, from creation to destruction.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tray/menu.hpp"
#include "tray/tray_menu.hpp"

typedef struct _GtkMenu GtkMenu;

namespace mq::tray {

class IndicatorTray final : public TrayMenu {
 public:
  // Reads what the menu is built from (the store, the pending update).
  using Inputs = std::function<MenuInputs()>;
  // Gets the id of each clicked item.
  using OnClick = std::function<void(std::string_view id)>;

  // `icon` is a PNG file. Builds the first menu and starts the 2 s check.
  IndicatorTray(const std::filesystem::path& icon, Inputs inputs, OnClick on_click);
  ~IndicatorTray() override;
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  base::Result<void, std::string> rebuild_tray_menu() override;

  // The menu shown now; for tests.
  GtkMenu* menu() const;

 private:
  struct State;
  void refresh(bool forced);
  std::unique_ptr<State> state_;
};

}  // namespace mq::tray
