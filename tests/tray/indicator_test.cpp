// The indicator under a private X server and a private session bus on which
// no indicator host runs: the menu is built and works all the same.
#include "tray/indicator.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session_bus.hpp"
#include "support/x11_display.hpp"

namespace mq::tray {
namespace {

// The labels of a menu's items, "-" for separators, submenus in braces.
std::string outline(GtkMenu* menu) {
  std::string out;
  // The returned list belongs to the caller but the widgets in it stay with the menu, so only the
  // list is freed at the end.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child != nullptr; child = child->next) {
    GtkWidget* item = GTK_WIDGET(child->data);
    if (!out.empty()) out += '|';
    // Must come before the label is read: a separator is a GtkMenuItem as well and would otherwise
    // be treated as a labelled item.
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out += '-';
      continue;
    }
    out += gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) out += "[x]";
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      out += "{" + outline(GTK_MENU(submenu)) + "}";
    }
  }
  g_list_free(children);
  return out;
}

// Searches depth first through the submenus and gives null if no item has the name. The pointer is
// borrowed from the menu, so look the item up again after a rebuild, as the tests do.
GtkMenuItem* item_named(GtkMenu* menu, std::string_view id) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkMenuItem* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    GtkWidget* item = GTK_WIDGET(child->data);
    // Comparing with a string_view compares characters, not pointers.
    if (gtk_widget_get_name(item) == id) found = GTK_MENU_ITEM(item);
    if (GTK_IS_MENU_ITEM(item)) {
      if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) found = item_named(GTK_MENU(submenu), id);
    }
  }
  g_list_free(children);
  return found;
}

// The display and the bus are shared by the whole suite, since GTK is set up once per process.
// Inputs and clicks are new for each test.
class IndicatorTrayTest : public ::testing::Test {
 protected:
  // The private display and bus must be up before GTK starts, because GTK connects to the display
  // while it initialises.
  static void SetUpTestSuite() {
    display_ = new testing::X11Display();
    bus_ = new testing::SessionBus();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete bus_;
    delete display_;
  }

  // Returns a copy, so a test changes inputs_ and the tray sees the change when it next asks.
  MenuInputs inputs() {
    ++reads_;
    return inputs_;
  }

  static testing::X11Display* display_;
  static testing::SessionBus* bus_;
  // The fixed device name keeps the defaults independent of the machine, and the empty last field
  // means that no update is pending.
  MenuInputs inputs_{"5.3.2", records::Config::make_default([] { return std::string("device"); }),
                     records::ClipboardConfig{}, std::nullopt};
  int reads_ = 0;
  std::vector<std::string> clicks_;
};

testing::X11Display* IndicatorTrayTest::display_ = nullptr;
testing::SessionBus* IndicatorTrayTest::bus_ = nullptr;

TEST_F(IndicatorTrayTest, MenuFromTheModelRebuiltOnRequestAndAfterEachClick) {
  IndicatorTray tray("/nonexistent/mirabelquill.png", [this] { return inputs(); },
                     [this](std::string_view id) {
                       // Copies the id into a string, since a view must not be kept beyond the
                       // data it points to.
                       clicks_.emplace_back(id);
                       inputs_.config.enable_shortcut = !inputs_.config.enable_shortcut;  // as the handler would
                     });
  // The icon path does not exist, and the menu is complete without it.
  EXPECT_EQ(outline(tray.menu()),
            "MirabelQuill v5.3.2|-|Enable MirabelQuill[x]|Start Minimized|-|"
            "Screenshot{Region Capture|Fullscreen Capture|-|Delayed Capture (3s)}|"
            "Clipboard History{Show History Window|Clear History|-|Pause Listening}|"
            "Developer Tools{Open Log Directory|Open Data Directory|-|Export Diagnostic Logs}|-|"
            "Cloud Sync{Upload to Cloud (Push)|Download from Cloud (Pull)|-|Full Sync (Push + Pull)}|-|"
            "Check for Updates...|Feedback...|Official Website|-|Preferences...|Show Main Window|Restart App|Quit");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(item_named(tray.menu(), "version"))));

  inputs_.config.language = "ja";
  // Changing inputs_ does not touch the menu that is already built; the new language shows once
  // the rebuild has read the inputs again.
  ASSERT_TRUE(tray.rebuild_tray_menu());
  EXPECT_EQ(gtk_menu_item_get_label(item_named(tray.menu(), "quit")), std::string("終了"));

  // A click reaches the handler with the item's id; the menu then shows the
  // changed state.
  gtk_menu_item_activate(item_named(tray.menu(), "enable_shortcut"));
  EXPECT_EQ(clicks_, std::vector<std::string>{"enable_shortcut"});
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item_named(tray.menu(), "enable_shortcut"))));

  gtk_menu_item_activate(item_named(tray.menu(), "export_logs"));
  // The whole list is compared, so an activation set off by rebuilding the check items would show
  // up as an extra id. This item also sits in a submenu, which proves that nested items are
  // connected.
  EXPECT_EQ(clicks_, (std::vector<std::string>{"enable_shortcut", "export_logs"}));
}

TEST_F(IndicatorTrayTest, AcceleratorsShownWhereTheyParse) {
  // A plus sign as the key cannot be parsed, because plus also separates the tokens. The item must
  // then show no accelerator, and the menu must still be built.
  inputs_.config.toggle_app_hotkey = "Ctrl++";
  IndicatorTray tray("/nonexistent/mirabelquill.png", [this] { return inputs(); }, [](std::string_view) {});
  // Reads the accelerator from the label inside the menu item; a pair of zeros means that none is
  // set.
  auto accel = [&](std::string_view id) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item_named(tray.menu(), id)))), &key, &mods);
    return std::pair{key, static_cast<unsigned>(mods)};
  };
  EXPECT_EQ(accel("quit"), (std::pair<guint, unsigned>{GDK_KEY_q, GDK_CONTROL_MASK}));
  EXPECT_EQ(accel("preferences"), (std::pair<guint, unsigned>{GDK_KEY_comma, GDK_CONTROL_MASK}));
  // The key is the lower-case letter even with Shift, which appears only in the modifier mask.
  EXPECT_EQ(accel("show_main"), (std::pair<guint, unsigned>{GDK_KEY_h, GDK_MOD1_MASK | GDK_SHIFT_MASK}));
  EXPECT_EQ(accel("enable_shortcut"), (std::pair<guint, unsigned>{0, 0}));
}

// The fallback status icon's own search for the folder only ends in bounds
// when the folder is listed already, once.
TEST_F(IndicatorTrayTest, IconFolderListedOnceInTheIconSearchPath) {
  // Counts how often the folder occurs, not just whether it does, so a duplicate is noticed. GTK
  // returns a newly allocated array, which has to be freed here.
  auto listed = [] {
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
    int times = 0;
    for (gint i = 0; i < count; ++i) times += std::string_view(paths[i]) == "/nonexistent/icons";
    g_strfreev(paths);
    return times;
  };
  IndicatorTray first("/nonexistent/icons/mirabelquill.png", [this] { return inputs(); }, [](std::string_view) {});
  EXPECT_EQ(listed(), 1);
  // The default icon theme is shared by the whole process, so the second tray finds the folder
  // already listed and must not add it again.
  IndicatorTray second("/nonexistent/icons/mirabelquill.png", [this] { return inputs(); }, [](std::string_view) {});
  EXPECT_EQ(listed(), 1);
}

}  // namespace
}  // namespace mq::tray
