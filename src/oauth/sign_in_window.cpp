/*
 * Opens a provider's sign-in window and turns what happens in it into events. The two authorize
 * functions make a state and an address and hand both to open_oauth_window, which ends an earlier
 * window of that provider, picks a parent and creates the new one. From then on the window's
 * handlers do the work: a navigation goes through decide, and destruction emits the closed event.
 * The handlers hold the provider and state themselves, so no global record of a sign-in is needed.
 */
#include "oauth/sign_in_window.hpp"

#include <algorithm>
#include <optional>

#include "base/log.hpp"
#include "net/url.hpp"
#include "oauth/sign_in.hpp"
#include "records/kit.hpp"

namespace mq::oauth {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::oauth";

// The window the sign-in belongs to: the settings window the user is
// looking at, else the main window. A hidden settings window would leave
// the sign-in tied to a window that is not on screen.
std::optional<std::string> parent_for(window::Windows& windows) {
  // A failed visibility query counts as not shown. A hidden settings window is still the last
  // resort when there is no main window.
  if (const auto shown = windows.is_visible("settings"); shown && *shown) return "settings";
  if (windows.exists("main")) return "main";
  if (windows.exists("settings")) return "settings";
  return std::nullopt;
}

shell::NavigationDecision decide(shell::EventSink& events, const std::string& provider, const std::string& state,
                                 const std::string& url) {
  Navigation navigation = on_navigation(provider, state, url);
  switch (navigation.kind) {
    case Navigation::Kind::Load:
      return shell::NavigationDecision::Load;
    case Navigation::Kind::Code:
      // The code is emitted before the window is told to close, so its event goes out ahead of the
      // closed event.
      events.emit("oauth-" + provider + "-code", records::write_json(navigation.code));
      return shell::NavigationDecision::IgnoreAndClose;
    case Navigation::Kind::Error:
      return shell::NavigationDecision::IgnoreAndClose;
  }
  return shell::NavigationDecision::Load;
}

}  // namespace

OpenResult open_oauth_window(lib::AppHandle& app, std::string_view provider_word, const std::string& url,
                             std::string state) {
  const std::string provider(provider_word);
  const std::string label = "oauth-" + provider;
  if (app.windows.exists(label)) {
    // At once rather than through a close request, which would free the
    // label only on the loop's next turn; its closed event still comes.
    if (auto ended = app.windows.destroy(label); !ended) {
      // Not fatal: the create call below still runs and reports its own failure.
      MQ_WARN(kTarget, "[OAuth] Failed to close the open {} OAuth window: {}", provider, ended.error());
    }
  }
  MQ_INFO(kTarget, "[OAuth] Opening {} OAuth window: {}", provider, url);
  std::optional<std::string> parent = parent_for(app.windows);
  if (auto invalid = net::url_error(url)) return base::unexpected("Invalid URL: " + *invalid);

  context::WindowConfig config;
  config.label = label;
  config.url = url;
  config.content = context::WindowContent::External;
  std::string upper = provider;
  // toupper is undefined for negative values other than EOF, hence the unsigned char parameter.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  config.title = upper + " Authorization";
  config.size = {1060, 780};
  config.center = true;

  // The handlers run after this function has returned: app.events must outlive the window, while
  // provider and state are held by value.
  shell::EventSink& events = app.events;
  shell::WindowLinks links{
      .parent = std::move(parent),
      .on_navigation = [&events, provider, state = std::move(state)](
                           const std::string& to) { return decide(events, provider, state, to); },
      .on_destroyed =
          [&events, provider] {
            MQ_INFO(kTarget, "[OAuth] {} OAuth window closed", provider);
            events.emit("oauth-" + provider + "-closed", "null");
          },
  };
  if (auto made = app.windows.create(config, std::move(links)); !made) {
    const bool at_parent = made.error().stage == shell::CreateError::Stage::Parent;
    return base::unexpected((at_parent ? "Failed to set parent: " : "Failed to create OAuth window: ") +
                            made.error().text);
  }
  return {};
}

OpenResult open_github_authorize(lib::AppHandle& app, const OAuthSettings& settings) {
  std::string state = new_state();
  // The address must be built before `state` is moved into the window's handler, or its query
  // would be made from a moved-from string.
  const std::string url = github_authorize_url(settings, state);
  return open_oauth_window(app, "github", url, std::move(state));
}

OpenResult open_gitee_authorize(lib::AppHandle& app, const OAuthSettings& settings) {
  std::string state = new_state();
  const std::string url = gitee_authorize_url(settings, state);
  return open_oauth_window(app, "gitee", url, std::move(state));
}

}  // namespace mq::oauth
