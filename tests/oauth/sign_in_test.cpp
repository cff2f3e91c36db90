// The sign-in window's decisions, without a window: which navigation hands
// over a code, which ends the sign-in, and what reaches the log.
#include "oauth/sign_in.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/log.hpp"

namespace mq::oauth {
namespace {

using Kind = Navigation::Kind;

// Passes plain addresses and settings to the sign-in functions and checks what comes back. A
// navigation is judged by its query and the state the sign-in expects, giving a code, an error or
// an ordinary page load. Further tests cover the log lines this leaves, the authorize addresses
// that carry the state out, and the making of fresh states. The underscore in this state lets one
// case send it escaped.
constexpr const char* kState = "S-t_a7e";

TEST(SignInTest, OnlyACodeUnderOurStateIsTaken) {
  struct Case {
    std::string url;
    Kind kind;
    std::string code;
  };
  const std::string cb = "https://example.test/cb";
  // Names must match whole, so `qrcode` and `error_code` do not count, and anything after `#` is
  // ignored. Values are decoded before use: `S-t%5Fa7e` equals the expected state and `a%2Bb%20c`
  // yields `a+b c`. An empty code is only a page load. An error, unlike a code, counts even
  // without a state.
  const std::vector<Case> cases = {
      {cb + "?code=abc123&state=" + kState, Kind::Code, "abc123"},
      {cb + "?state=" + kState + "&code=abc#frag", Kind::Code, "abc"},
      {cb + "?code=a%2Bb%20c&state=S-t%5Fa7e", Kind::Code, "a+b c"},
      {cb + "?code=&state=" + kState, Kind::Load, ""},
      {cb + "?code&state=" + kState, Kind::Load, ""},
      {cb + "?qrcode=abc&state=" + kState, Kind::Load, ""},
      {cb + "?error_code=17&state=" + kState, Kind::Load, ""},
      {cb + "?code=abc123&state=other", Kind::Load, ""},
      {cb + "?code=abc123", Kind::Load, ""},
      {cb + "?code=abc123#state=" + kState, Kind::Load, ""},
      {cb + "#?code=abc123&state=" + kState, Kind::Load, ""},
      {cb + "?error=access_denied&error_description=The+user+refused&state=" + kState, Kind::Error, ""},
      {cb + "?error=access_denied", Kind::Error, ""},
      {"https://github.com/login?return_to=%2Flogin%2Foauth", Kind::Load, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Navigation n = on_navigation("github", kState, c.url);
    EXPECT_EQ(n.kind, c.kind);
    // Checked for every case, so a load or an error must leave the code empty, even when the
    // address held one under another state.
    EXPECT_EQ(n.code, c.code);
  }
}

TEST(SignInTest, TheLogShowsNoQueryAndAtMostEightCharactersOfACode) {
  base::log::ScopedCapture capture;
  const std::string code = "0123456789abcdefghij";
  ASSERT_EQ(on_navigation("gitee", kState, "https://example.test/cb?code=" + code + "&state=" + kState + "#f").kind,
            Kind::Code);
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "[OAuth] Navigation: https://example.test/cb"));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "[OAuth] Got authorization code for gitee: 01234567"));
  for (const auto& line : capture.sink().lines()) {
    // `89abc` begins right after the eighth character of the code, so finding it would mean the
    // log had shown more than `01234567`.
    EXPECT_EQ(line.message.find("89abc"), std::string::npos) << line.message;
    EXPECT_EQ(line.target, "mirabelquill_lib::oauth");
  }
}

TEST(SignInTest, AuthorizeAddressesEndWithTheState) {
  const OAuthSettings settings{.client = {.github_client_id = "0123456789abcdef0123",
                                          .github_client_secret = "x",
                                          .gitee_client_id = "gid",
                                          .gitee_client_secret = "y",
                                          .gitee_redirect_uri = "https://example.test/cb?a=1"},
                               .github_web_base = "https://github.test",
                               .gitee_web_base = "https://gitee.test"};
  // The state has to come last: the window test's `state_of` takes everything after the final
  // `&state=`.
  EXPECT_EQ(github_authorize_url(settings, "ST"),
            "https://github.test/login/oauth/authorize?client_id=0123456789abcdef0123&scope=gist&state=ST");
  EXPECT_EQ(gitee_authorize_url(settings, "ST"),
            "https://gitee.test/oauth/authorize?client_id=gid&redirect_uri=https%3A%2F%2Fexample.test%2Fcb%3Fa%3D1"
            "&response_type=code&state=ST");
}

TEST(SignInTest, StatesAreFreshUrlSafeAndCarry32Bytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string state = new_state();
    // 32 bytes are 256 bits; at 6 bits a character that takes 42.67, rounded up to 43.
    EXPECT_EQ(state.size(), 43u);  // 32 bytes in unpadded base64
    // With `-` and `_` in place of `+` and `/`, a state can stand in a query without escaping.
    EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(state);
  }
  // The set drops duplicates, so a single repeated state would make it smaller than 100.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace mq::oauth
