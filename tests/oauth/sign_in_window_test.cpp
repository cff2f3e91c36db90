// The sign-in windows over fake windows: how a window is made and to whom it
// belongs, what its navigations announce and when it closes, opening a
// provider twice, and the failures that show nothing.
#include "oauth/sign_in_window.hpp"

#include <gtest/gtest.h>

#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/windows.hpp"

namespace mq::oauth {
namespace {

using Decision = shell::NavigationDecision;
using Event = fakes::RecordingEvents::Event;

class SignInWindowTest : public ::testing::Test {
 protected:
  // The Gitee redirect address has a query of its own, so the test of the authorize address can
  // show that "?x=1" goes in encoded, as "%3Fx%3D1".
  static OAuthSettings settings() {
    OAuthSettings s;
    s.client.github_client_id = "0123456789abcdef0123";
    s.client.gitee_client_id = "feed";
    s.client.gitee_redirect_uri = "https://app.example/cb?x=1";
    s.github_web_base = "https://github.example";
    s.gitee_web_base = "https://gitee.example";
    return s;
  }
  // The state the window's address carries.
  std::string state_of(std::string_view label) {
    // The window must be open: its entry is read without a check.
    const std::string url = windows.window(label)->config.url;
    // The 7 is the length of "&state=". The state is taken to be the last parameter, so everything
    // after the marker belongs to it. An address without the marker would give no error here,
    // because npos + 7 wraps round to 6 and the text from there comes back.
    return url.substr(url.rfind("&state=") + 7);
  }
  // Builds the address a provider would send the window back to, with the state the window holds
  // at this moment. Call it while the window is open.
  std::string redirect(std::string_view label, const std::string& query) {
    return "https://app.example/cb?" + query + "&state=" + state_of(label);
  }

  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  fakes::FakeMonitors monitors;
  lib::Runtime runtime{2};
  // Built from the four members above, so it has to stay below them: members are initialized in
  // the order they are declared.
  lib::AppHandle app{windows, events, runtime, monitors};
};

TEST_F(SignInWindowTest, TheWindowShowsTheProvidersPageAndBelongsToTheWindowOnScreen) {
  windows.add("main");
  windows.add("settings", /*visible=*/false);
  ASSERT_TRUE(open_github_authorize(app, settings()));
  auto w = windows.window("oauth-github");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->config.title, "GITHUB Authorization");
  EXPECT_EQ(w->config.content, context::WindowContent::External);
  EXPECT_EQ(w->config.size, (context::LogicalSize{1060, 780}));
  // Only the start is compared, since the state that follows differs from one sign-in to the next.
  EXPECT_TRUE(w->config.url.starts_with(
      "https://github.example/login/oauth/authorize?client_id=0123456789abcdef0123&scope=gist&state="));
  EXPECT_EQ(state_of("oauth-github").size(), 43u);
  // A hidden settings window is passed over for main.
  EXPECT_EQ(w->parent, "main");

  // Main and settings are now both visible, and settings is the one chosen as parent.
  ASSERT_TRUE(windows.show("settings"));
  ASSERT_TRUE(open_gitee_authorize(app, settings()));
  w = windows.window("oauth-gitee");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->config.title, "GITEE Authorization");
  EXPECT_EQ(w->parent, "settings");
  EXPECT_TRUE(w->config.url.starts_with("https://gitee.example/oauth/authorize?client_id=feed&redirect_uri="
                                        "https%3A%2F%2Fapp.example%2Fcb%3Fx%3D1&response_type=code&state="));
  // Each sign-in has a state of its own.
  EXPECT_NE(state_of("oauth-gitee"), state_of("oauth-github"));

  // A desktop with no windows at all: the sign-in still opens, only without a parent. It reports
  // to the same events object as the others, so the last check covers all three openings.
  fakes::FakeWindows alone;
  lib::AppHandle bare{alone, events, runtime, monitors};
  ASSERT_TRUE(open_github_authorize(bare, settings()));
  EXPECT_EQ(alone.window("oauth-github")->parent, std::nullopt);
  EXPECT_TRUE(events.events().empty());
}

TEST_F(SignInWindowTest, OurCodeIsAnnouncedThenTheWindowCloses) {
  windows.add("main");
  ASSERT_TRUE(open_github_authorize(app, settings()));
  // Sign-in pages, another state's code and a code-like name load as usual.
  EXPECT_EQ(windows.navigate("oauth-github", "https://github.example/session?login=me"), Decision::Load);
  // The parameter is right but the state is not the window's, so this is an ordinary page: nothing
  // is announced and the window stays.
  EXPECT_EQ(windows.navigate("oauth-github", "https://app.example/cb?code=stolen&state=someone-elses"),
            Decision::Load);
  // Here the state is right and only the name differs. A plain search for "code=" would find it
  // inside "qrcode=abc", so the parameter name has to match as a whole.
  EXPECT_EQ(windows.navigate("oauth-github", redirect("oauth-github", "qrcode=abc")), Decision::Load);
  EXPECT_TRUE(events.events().empty());

  // The redirect is built before the navigation runs, while the window still has its state. The
  // page itself is not loaded.
  EXPECT_EQ(windows.navigate("oauth-github", redirect("oauth-github", "code=abc123")), Decision::IgnoreAndClose);
  EXPECT_FALSE(windows.exists("oauth-github"));
  // Payloads are JSON text: the code arrives with its quotes, and the closed event carries null.
  // The comparison also fixes the order, code first.
  EXPECT_EQ(events.events(), (std::vector<Event>{{"", "oauth-github-code", "\"abc123\""},
                                                 {"", "oauth-github-closed", "null"}}));
}

TEST_F(SignInWindowTest, AProvidersErrorOrTheUserClosesWithOnlyTheClosedEvent) {
  ASSERT_TRUE(open_gitee_authorize(app, settings()));
  // The window's own state with an error in place of a code ends the sign-in too, but no code
  // event goes out.
  EXPECT_EQ(windows.navigate("oauth-gitee", redirect("oauth-gitee", "error=access_denied&error_description=no")),
            Decision::IgnoreAndClose);
  EXPECT_FALSE(windows.exists("oauth-gitee"));
  // The label is free again after the close, so the same provider can be opened a second time.
  // This time the user closes it, which adds the second closed event.
  ASSERT_TRUE(open_gitee_authorize(app, settings()));
  ASSERT_TRUE(windows.close("oauth-gitee"));
  EXPECT_EQ(events.events(),
            (std::vector<Event>{{"", "oauth-gitee-closed", "null"}, {"", "oauth-gitee-closed", "null"}}));
}

TEST_F(SignInWindowTest, OpeningAgainEndsTheOpenWindowFirst) {
  ASSERT_TRUE(open_github_authorize(app, settings()));
  // Kept before the second opening, because afterwards the label leads to the new window and its
  // state.
  const std::string first_state = state_of("oauth-github");
  ASSERT_TRUE(open_github_authorize(app, settings()));
  EXPECT_EQ(events.events(), (std::vector<Event>{{"", "oauth-github-closed", "null"}}));
  const auto calls = windows.calls();
  // The old window is destroyed before the new one is created, as both use the same label. Only
  // the last three calls are compared, and the subtraction needs at least that many.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"create oauth-github", "destroy oauth-github", "create oauth-github"}));
  // The new window takes no code meant for the first.
  EXPECT_EQ(windows.navigate("oauth-github", "https://app.example/cb?code=late&state=" + first_state),
            Decision::Load);
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(SignInWindowTest, AFailedOpenShowsNothingAndAnnouncesNoClose) {
  // A visible window is needed here, or there would be no parent to refuse.
  windows.add("main");
  OAuthSettings bad = settings();
  bad.github_web_base = "no address";
  const auto invalid = open_github_authorize(app, bad);
  ASSERT_FALSE(invalid);
  // Only the prefix is compared; the reason after it is left open.
  EXPECT_TRUE(invalid.error().starts_with("Invalid URL: ")) << invalid.error();

  windows.refuse_parent = "the parent is gone";
  EXPECT_EQ(open_github_authorize(app, settings()).error(), "Failed to set parent: the parent is gone");
  // The refusal stays set until it is reset. Clearing it leaves creation as the only step that can
  // fail next.
  windows.refuse_parent.reset();
  windows.refuse_create = "no web view";
  EXPECT_EQ(open_github_authorize(app, settings()).error(), "Failed to create OAuth window: no web view");

  // Checked once for all three failures: none may leave a window or announce the close of one that
  // was never shown.
  EXPECT_FALSE(windows.exists("oauth-github"));
  EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace mq::oauth
