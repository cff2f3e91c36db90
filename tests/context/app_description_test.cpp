#include "context/app_description.hpp"

#include <gtest/gtest.h>

namespace mq::context {
namespace {

const AppDescription& description() {
  static const AppDescription d = generate_context();
  return d;
}

TEST(AppDescription, Identity) {
  const auto& id = description().identity;
  EXPECT_EQ(id.product_name, "MirabelQuill");
  EXPECT_EQ(id.version, "5.3.2");
  EXPECT_EQ(id.identifier, "com.mirabelquill.pro");
  EXPECT_EQ(id.package_name, "mirabelquill");
  EXPECT_EQ(id.package_version, (SemanticVersion{5, 3, 2}));
  EXPECT_EQ(id.package_version.to_string(), "5.3.2");
  EXPECT_EQ(id.package_description, "MirabelQuill Pro - A powerful text expansion app");
}

TEST(AppDescription, TheFiveWindowsInOrder) {
  // What a window looks like; every flag not named is off.
  struct Look {
    bool resizable = false, visible = false, decorations = false, transparent = false, on_top = false,
         skip_taskbar = false, shadow = false, drag_drop = false;
  };
  struct Row {
    const char* label;
    const char* url;
    const char* title;
    LogicalSize size;
    std::optional<LogicalSize> min;
    Look look;
  };
  const Row rows[] = {
      {"main", "index.html", "MirabelQuill", {1280, 800}, LogicalSize{728, 650},
       {.resizable = true, .visible = true, .decorations = true, .shadow = true}},
      {"settings", "/#/settings", "Settings", {800, 750}, LogicalSize{600, 550},
       {.resizable = true, .decorations = true, .shadow = true, .drag_drop = true}},
      {"search", "/#/search", "Search", {720, 152}, std::nullopt,
       {.transparent = true, .on_top = true, .skip_taskbar = true, .drag_drop = true}},
      {"fillin", "/#/fillin", "FillIn", {500, 400}, LogicalSize{400, 300},
       {.resizable = true, .transparent = true, .on_top = true, .skip_taskbar = true, .drag_drop = true}},
      {"clipboard", "/#/clipboard", "Clipboard History", {400, 600}, LogicalSize{320, 400},
       {.resizable = true, .decorations = true, .on_top = true, .shadow = true, .drag_drop = true}},
  };
  const auto& windows = description().windows;
  ASSERT_EQ(windows.size(), std::size(rows));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto& w = windows[i];
    const auto& r = rows[i];
    SCOPED_TRACE(r.label);
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.url, r.url);
    EXPECT_EQ(w.content, WindowContent::App);
    EXPECT_EQ(w.title, r.title);
    EXPECT_EQ(w.size, r.size);
    EXPECT_EQ(w.min_size, r.min);
    EXPECT_EQ(w.position, std::nullopt);
    EXPECT_TRUE(w.center);
    EXPECT_EQ(w.resizable, r.look.resizable);
    EXPECT_EQ(w.visible, r.look.visible);
    EXPECT_EQ(w.decorations, r.look.decorations);
    EXPECT_EQ(w.transparent, r.look.transparent);
    EXPECT_EQ(w.always_on_top, r.look.on_top);
    EXPECT_EQ(w.skip_taskbar, r.look.skip_taskbar);
    EXPECT_EQ(w.shadow, r.look.shadow);
    EXPECT_EQ(w.drag_drop_enabled, r.look.drag_drop);
    EXPECT_TRUE(w.focus);
    EXPECT_FALSE(w.visible_on_all_workspaces);
  }
}

TEST(AppDescription, ThePolicyNamesNoOutsideHost) {
  EXPECT_EQ(description().content_security_policy(),
            "default-src 'self' 'unsafe-inline' 'unsafe-eval'; "
            "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
            "worker-src 'self' blob:; "
            "style-src 'self' 'unsafe-inline' blob: data:; "
            "img-src 'self' asset: blob: data:; "
            "font-src 'self' data:; "
            "connect-src 'self' asset: https: wss:");
}

TEST(AppDescription, AssetScopeUpdaterAndIcon) {
  const auto& d = description();
  EXPECT_TRUE(d.asset_protocol.enabled);
  EXPECT_EQ(d.asset_protocol.scope,
            (std::vector<std::string>{"$APPSUPPORT/**", "$APPDATA/**", "$HOME/**", "$TEMP/**", "/tmp/**", "**"}));
  ASSERT_EQ(d.plugins.size(), 1u);
  const auto& updater = d.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/mirabelquill-latest.json"));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(updater.at("windows"), (records::Value{{"installMode", "passive"}}));
  EXPECT_EQ(d.default_window_icon.size(), 1024u);
  EXPECT_NE(d.assets, nullptr);
}

TEST(AppDescription, LabelsThatGetTheBridge) {
  for (const char* label : {"main", "settings", "search", "fillin", "clipboard", "capture", "toast", "toolbar",
                            "editor_3", "editor_", "pin_9"}) {
    EXPECT_TRUE(description().owns_label(label)) << label;
  }
  for (const char* label : {"editor", "pin", "oauth-github", "Main", "stranger", ""}) {
    EXPECT_FALSE(description().owns_label(label)) << label;
  }
}

TEST(AppDescription, BuiltOnItsOwnThreadTheSameWay) {
  auto built = generate_context_on_own_thread();
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->windows, description().windows);
  EXPECT_EQ(built->content_security_policy(), description().content_security_policy());
  EXPECT_EQ(built->permissions.table().allowed.size(), 158u);
}

TEST(SemanticVersion, Parse) {
  EXPECT_EQ(SemanticVersion::parse("5.3.2"), (SemanticVersion{5, 3, 2}));
  EXPECT_EQ(SemanticVersion::parse("0.0.0"), (SemanticVersion{0, 0, 0}));
  EXPECT_EQ(SemanticVersion::parse("10.20.30"), (SemanticVersion{10, 20, 30}));
  for (const char* bad :
       {"", "5", "5.3", "5.3.2.1", "05.3.2", "5.3.x", "5.3.2-beta", "5.3.2+build", " 5.3.2", "5..2"}) {
    EXPECT_EQ(SemanticVersion::parse(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace mq::context
