/*
 * Checks two separate translations of hotkey text: one to the normalised names that registration
 * uses, the other to accelerator names. They treat case differently and give different names for
 * the same key, so one cannot stand in for the other.
 */
#include "hotkey/tokens.hpp"

#include <gtest/gtest.h>

namespace mq::hotkey {
namespace {

struct Case {
  std::string_view in, out;
};

// Trimming and lower-casing serve just to find a known name. When none is found the original token
// is upper-cased, so " h " becomes " H " with its blanks. Upper-casing covers more than ASCII and
// can lengthen the text: "ß" turns into "SS".
TEST(NormalizeHotkeyTokenTest, TrimsAndLowerCasesForTheLookupOnly) {
  const Case cases[] = {
      {"Shift", "Shift"},       {"SHIFT", "Shift"},     {" shift\t", "Shift"},   {"\u21e7", "Shift"},
      {"cmd", "Command"},       {"Command", "Command"}, {"\u2318", "Command"},   {"ctrl", "Control"},
      {"Control", "Control"},   {"\u2303", "Control"},  {"alt", "Alt"},          {"Option", "Alt"},
      {"\u2325", "Alt"},        {"capslock", "CapsLock"}, {"\u21ea", "CapsLock"}, {"return", "Enter"},
      {"Enter", "Enter"},       {"spacebar", "Space"},  {"Esc", "Escape"},       {"tab", "Tab"},
      {"backspace", "Backspace"}, {",", "Comma"},       {"period", "Period"},    {"/", "Slash"},
      {"\\", "Backslash"},      {";", "Semicolon"},     {"'", "Quote"},          {"`", "Backquote"},
      {"-", "Minus"},           {"=", "Equal"},         {"[", "BracketLeft"},    {"]", "BracketRight"},
      {"bracketright", "BracketRight"},
      // Anything else: upper-cased as it stands, blanks kept.
      {"h", "H"},               {"f5", "F5"},           {"win", "WIN"},          {" h ", " H "},
      {"ß", "SS"},              {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_hotkey_token(c.in), c.out) << c.in;
}

// Empty pieces stay in place, so "Ctrl++" becomes "Control++" with both plus signs. Dropping them
// would turn a malformed text into one that looks complete.
TEST(NormalizeHotkeyTest, MapsEveryPieceAndKeepsEmptyOnes) {
  const Case cases[] = {
      {"Alt+Shift+H", "Alt+Shift+H"},
      {"ctrl+shift+k", "Control+Shift+K"},
      {"Cmd+Option+Space", "Command+Alt+Space"},
      {"\u2318+\u21e7+V", "Command+Shift+V"},
      {"Ctrl+,", "Control+Comma"},
      {"Ctrl++", "Control++"},
      {"Alt+", "Alt+"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_hotkey(c.in), c.out) << c.in;
}

// "Cmd" is translated but "cmd" and "COMMAND" pass through unchanged, as does "q", which is not
// upper-cased here.
TEST(HotkeyTokenToAcceleratorTest, CaseSensitiveAndOnlyTrimmed) {
  const Case cases[] = {
      {"Cmd", "CmdOrCtrl"}, {"Command", "CmdOrCtrl"}, {" \u2318 ", "CmdOrCtrl"}, {"cmd", "cmd"},
      {"COMMAND", "COMMAND"}, {"\u21e7", "Shift"},    {"\u2325", "Alt"},          {"\u2303", "Ctrl"},
      {"'", "Quote"},       {",", "Comma"},          {"-", "Minus"},             {".", "Period"},
      {"/", "Slash"},       {";", "Semicolon"},      {"=", "Equal"},             {"[", "BracketLeft"},
      {"\\", "Backslash"},  {"]", "BracketRight"},   {"`", "Backquote"},         {" Ctrl ", "Ctrl"},
      {"Alt", "Alt"},       {"q", "q"},              {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hotkey_token_to_accelerator(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mq::hotkey
