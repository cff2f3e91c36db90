// The sign-in window's side of the OAuth flow, without the window: the
// authorize addresses and the decision on each navigation of the window.
//
// Every sign-in carries a fresh `state` (32 random bytes, URL-safe base64
// without padding) as the last member of the authorize address's query. A
// navigation hands us a code only when its query holds a `code` parameter
// and a `state` parameter equal to the window's (parameters read by their
// exact names, percent-decoded, each ending at "&" or "#"): a "qrcode=" or
// "error_code=" is no code, and a code under another state or none, which a
// page reachable in the window could forge to sign the user in to another
// account, is not ours and loads like any page. An `error` parameter ends
// the sign-in.
//
// Log lines ("[OAuth] ", target mirabelquill_lib::oauth): every navigation
// without its query and fragment; a code by its first 8 characters only.
//
// Thread-safety: plain functions.
#pragma once

#include <string>
#include <string_view>

#include "oauth/settings.hpp"

namespace mq::oauth {

// A new sign-in's state.
std::string new_state();

// {github_web_base}/login/oauth/authorize?client_id=..&scope=gist&state=..
std::string github_authorize_url(const OAuthSettings& settings, std::string_view state);
// {gitee_web_base}/oauth/authorize?client_id=..&redirect_uri=..&response_type=code&state=..
std::string gitee_authorize_url(const OAuthSettings& settings, std::string_view state);

struct Navigation {
  enum class Kind {
    Load,   // let the page load
    Code,   // our code arrived: announce it, cancel the load, close the window
    Error,  // the provider refused: cancel the load, close the window
  };
  Kind kind = Kind::Load;
  std::string code;  // with Code
};

// The decision on a navigation of `provider`'s ("github", "gitee") window
// to `url`, whose sign-in carries `state`.
Navigation on_navigation(std::string_view provider, std::string_view state, std::string_view url);

}  // namespace mq::oauth
