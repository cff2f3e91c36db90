#include "tray/indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "base/log.hpp"
#include "platform/global_shortcuts.hpp"

namespace mq::tray {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::tray::menu";
constexpr guint kCheckSeconds = 2;

GdkModifierType gdk_modifiers(std::uint32_t flags) {
  unsigned mods = 0;
  if (flags & platform::kModShift) mods |= GDK_SHIFT_MASK;
  if (flags & platform::kModControl) mods |= GDK_CONTROL_MASK;
  if (flags & platform::kModAlt) mods |= GDK_MOD1_MASK;
  if (flags & platform::kModSuper) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// Without an indicator host the indicator falls back to a status icon and
// then looks for its icon folder in the default icon theme's search path,
// adding it when missing. That lookup reads on past the end of the list
// until it meets a non-null word, which can run into unmapped memory: it
// ends in bounds only when the folder is already listed. So the folder is
// listed before the indicator exists, with the same effect on icon lookups
// as the indicator's own addition.
void list_in_icon_search_path(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool listed = false;
  for (gint i = 0; i < count && !listed; ++i) listed = folder == paths[i];
  g_strfreev(paths);
  if (!listed) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

struct IndicatorTray::State {
  Inputs inputs;
  OnClick on_click;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;  // the shown menu, referenced
  std::optional<MenuInputs> shown;
  guint timer = 0;
  IndicatorTray* owner = nullptr;

  GtkWidget* render(const std::vector<MenuEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : entries) {
      GtkWidget* item = nullptr;
      switch (entry.kind) {
        case MenuEntry::Kind::Separator: item = gtk_separator_menu_item_new(); break;
        case MenuEntry::Kind::Check:
          item = gtk_check_menu_item_new_with_label(entry.text.c_str());
          // Before "activate" is connected: setting the state activates the item.
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
          break;
        case MenuEntry::Kind::Item:
        case MenuEntry::Kind::Submenu: item = gtk_menu_item_new_with_label(entry.text.c_str()); break;
      }
      gtk_widget_set_sensitive(item, entry.enabled);
      if (entry.kind == MenuEntry::Kind::Submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), render(entry.children));
      } else if (entry.kind != MenuEntry::Kind::Separator) {
        if (entry.accelerator) {
          if (auto accelerator = parse_accelerator(*entry.accelerator)) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), accelerator->key,
                                      gdk_modifiers(accelerator->modifiers));
          }
        }
        gtk_widget_set_name(item, entry.id.c_str());
        g_signal_connect(item, "activate", G_CALLBACK(&State::on_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
  }

  static void on_activate(GtkMenuItem* item, gpointer self_pointer) {
    auto* self = static_cast<State*>(self_pointer);
    const std::string id = gtk_widget_get_name(GTK_WIDGET(item));
    self->on_click(id);
    self->owner->refresh(false);
  }

  static gboolean on_timer(gpointer self_pointer) {
    static_cast<State*>(self_pointer)->owner->refresh(false);
    return G_SOURCE_CONTINUE;
  }
};

IndicatorTray::IndicatorTray(const std::filesystem::path& icon, Inputs inputs, OnClick on_click)
    : state_(std::make_unique<State>()) {
  state_->inputs = std::move(inputs);
  state_->on_click = std::move(on_click);
  state_->owner = this;
  const std::string folder = icon.parent_path().string();
  const std::string name = icon.stem().string();
  list_in_icon_search_path(folder);
  state_->indicator =
      app_indicator_new_with_path("mirabelquill-main", name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  folder.c_str());
  app_indicator_set_status(state_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  refresh(true);
  state_->timer = g_timeout_add_seconds(kCheckSeconds, &State::on_timer, state_.get());
}

IndicatorTray::~IndicatorTray() {
  if (state_->timer != 0) g_source_remove(state_->timer);
  g_object_unref(state_->indicator);
  if (state_->menu != nullptr) g_object_unref(state_->menu);
}

base::Result<void, std::string> IndicatorTray::rebuild_tray_menu() {
  refresh(true);
  return {};
}

GtkMenu* IndicatorTray::menu() const { return GTK_MENU(state_->menu); }

void IndicatorTray::refresh(bool forced) {
  MenuInputs inputs = state_->inputs();
  if (!forced && state_->shown && *state_->shown == inputs) return;
  GtkWidget* menu = state_->render(build_menu(inputs));
  g_object_ref_sink(menu);
  app_indicator_set_menu(state_->indicator, GTK_MENU(menu));
  if (state_->menu != nullptr) g_object_unref(state_->menu);
  state_->menu = menu;
  state_->shown = std::move(inputs);
  MQ_DEBUG(kTarget, "[Tray] Rebuilt the tray menu");
}

}  // namespace mq::tray
