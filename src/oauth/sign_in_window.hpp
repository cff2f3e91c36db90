// The sign-in windows: one per provider ("github", "gitee"), labelled
// "oauth-{provider}" and titled "{PROVIDER} Authorization", 1060 x 780, on
// the provider's authorize page. Someone else's site, so External content:
// no command bridge, no asset protocol, a web process of its own. The window
// belongs to "settings" when that window is shown, else to "main".
//
// Each navigation of the window, redirects included, is decided by
// on_navigation (sign_in.hpp) under the state the window was opened with:
// our code is announced as "oauth-{provider}-code" (the code as a JSON
// string) and the window closes without loading the redirect page; a
// provider's error closes it. However the window ends (a code, an error,
// the user, a new sign-in of the same provider), "oauth-{provider}-closed"
// (null) follows, once. An open that fails ("Invalid URL: {}", "Failed to
// set parent: {}", "Failed to create OAuth window: {}") shows nothing and
// announces no close.
//
// Opening a provider's window while one is open ends the open one first,
// at once, so that its label is free for the new one; its closed event
// comes before the new window opens.
//
// The program keeps nothing of a sign-in but the window's own state: the
// code travels through the front end to the exchange (exchange.hpp).
//
// Thread-safety: any thread (the window operations are carried to the main
// thread); the window's handlers run on the main thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "lib/app_handle.hpp"
#include "oauth/settings.hpp"

namespace mq::oauth {

using OpenResult = base::Result<void, std::string>;

// Opens `provider`'s window on `url`, whose query carries `state`.
OpenResult open_oauth_window(lib::AppHandle& app, std::string_view provider, const std::string& url,
                             std::string state);

// A fresh state and the provider's authorize address, then the window.
OpenResult open_github_authorize(lib::AppHandle& app, const OAuthSettings& settings);
OpenResult open_gitee_authorize(lib::AppHandle& app, const OAuthSettings& settings);

}  // namespace mq::oauth
