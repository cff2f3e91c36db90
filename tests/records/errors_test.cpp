/*
 * Checks the texts of the error types and the conversion of lower-level errors into DbError. A
 * table pairs the display and debug strings of sample errors with the exact strings wanted, and
 * one loop compares them all. A small function then fails on request with a store or a JSON error,
 * to show that each arrives at the caller as a DbError.
 */
#include "records/errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace mq::records {
namespace {

// Shared by the rows that wrap an IO error. The wanted strings spell out its number, 28, and its
// system message, so they hold where ENOSPC has that number and text.
const vellum::IoError kNoSpace = vellum::IoError::from_errno(ENOSPC);

TEST(ErrorKindsTest, DisplayAndDebugTexts) {
  const JsonError missing("missing field `name`", TextPosition{1, 2});
  // The strings are stored by value because the errors that produce them are temporaries gone by
  // the time the loop runs. A row may take its two texts from different errors: the NotFound row
  // displays a snippet id but debugs a text with a quote in it.
  const struct {
    std::string display;
    // An empty string here, with an empty want_debug, leaves the debug text of that row unchecked.
    // The "invalid length 1" row instead puts a debug text in the display slot and its expectation
    // in want_display.
    std::string debug;
    std::string want_display;
    std::string want_debug;
  } cases[] = {
      {DbError(vellum::StoreError::io(kNoSpace)).to_string(), DbError(vellum::StoreError::unsupported("x")).debug_string(),
       "Database error: IO error: No space left on device (os error 28)", "Vellum(Unsupported(\"x\"))"},
      {DbError(missing).to_string(), DbError(missing).debug_string(),
       "Serialization error: missing field `name` at line 1 column 2",
       "Serialization(Error(\"missing field `name`\", line: 1, column: 2))"},
      {DbError(JsonError("invalid length 1, expected fewer elements in array")).debug_string(), "",
       "Serialization(Error(\"invalid length 1, expected fewer elements in array\", line: 0, column: 0))", ""},
      {DbError::user_id_not_set().to_string(), DbError::user_id_not_set().debug_string(), "User ID not set",
       "UserIdNotSet"},
      {DbError::not_found("Snippet snippet_id_1").to_string(), DbError::not_found("a\"b").debug_string(),
       "Not found: Snippet snippet_id_1", "NotFound(\"a\\\"b\")"},
      {DbError::invalid_operation("x").to_string(), "", "Invalid operation: x", ""},
      {SyncError::not_configured().to_string(), "", "Sync not configured", ""},
      {SyncError::disabled().to_string(), "", "Sync disabled", ""},
      {SyncError::http("timed out").to_string(), SyncError::http("timed out").debug_string(), "HTTP error: timed out",
       "Http(\"timed out\")"},
      {SyncError::web_dav(404, "Not Found").to_string(), SyncError::web_dav(404, "").debug_string(),
       "WebDAV error: 404 - Not Found", "WebDav { status: 404, message: \"\" }"},
      {SyncError::web_dav(404, "").to_string(), "", "WebDAV error: 404 - ", ""},
      {SyncError::api(401, "Bad credentials").to_string(), "", "API error: 401 - Bad credentials", ""},
      {SyncError(JsonError("expected value", TextPosition{1, 1})).to_string(), "",
       "JSON error: expected value at line 1 column 1", ""},
      {SyncError(kNoSpace).to_string(), SyncError(kNoSpace).debug_string(),
       "IO error: No space left on device (os error 28)",
       "Io(Os { code: 28, kind: StorageFull, message: \"No space left on device\" })"},
      // a DbError met while syncing: its whole text after the prefix
      {SyncError(DbError(vellum::StoreError::io(kNoSpace))).to_string(), "",
       "Database error: Database error: IO error: No space left on device (os error 28)", ""},
      {SyncError(DbError::not_found("k")).to_string(), "", "Database error: Not found: k", ""},
      {SyncError::invalid_url("x").to_string(), "", "Invalid URL: x", ""},
      {SyncError::auth_failed().to_string(), "", "Authentication failed", ""},
      {SyncError::remote_not_found().to_string(), "", "Remote file not found", ""},
      {SyncError::conflict().to_string(), SyncError::conflict().debug_string(),
       "Conflict: local and remote both modified", "Conflict"},
      {SyncError::invalid_account_type("x").to_string(), "", "Invalid account type: x", ""},
      {SyncError::other("x").to_string(), "", "Sync error: x", ""},
      {CodeRunnerError::execution("exit 1").to_string(),
       CodeRunnerError::execution("Traceback:\n\t\"x\" \\ \xC3\xA9\r\x1b[0m\xE2\x80\xAE").debug_string(),
       "Execution error: exit 1", "Execution(\"Traceback:\\n\\t\\\"x\\\" \\\\ \xC3\xA9\\r\\u{1b}[0m\\u{202e}\")"},
      {CodeRunnerError::unsupported_env("cobol").to_string(), CodeRunnerError::unsupported_env("cobol").debug_string(),
       "Unsupported environment: cobol", "UnsupportedEnv(\"cobol\")"},
      {CodeRunnerError::executable_not_found("python").to_string(),
       CodeRunnerError::executable_not_found("python").debug_string(), "Executable not found: python",
       "ExecutableNotFound(\"python\")"},
      {CodeRunnerError::timeout().to_string(), CodeRunnerError::timeout().debug_string(), "Execution timeout",
       "Timeout"},
      {CodeRunnerError(kNoSpace).to_string(), CodeRunnerError(kNoSpace).debug_string(),
       "IO error: No space left on device (os error 28)",
       "Io(Os { code: 28, kind: StorageFull, message: \"No space left on device\" })"},
      {KeyboardError::input_simulation("no display").to_string(),
       KeyboardError::input_simulation("Unknown key: F\"1").debug_string(), "Input simulation error: no display",
       "SimulationError(\"Unknown key: F\\\"1\")"},
      {KeyboardError::listener_error("x").to_string(), KeyboardError::listener_error("x").debug_string(),
       "Listener error: x", "ListenerError(\"x\")"},
      {KeyboardError::already_listening().to_string(), KeyboardError::already_listening().debug_string(),
       "Already listening", "AlreadyListening"},
      {KeyboardError::not_listening().to_string(), KeyboardError::not_listening().debug_string(), "Not listening",
       "NotListening"},
      {OcrError::ort("bad model").to_string(), OcrError::ort("bad model").debug_string(), "Ort error: bad model",
       "Ort(\"bad model\")"},
      {OcrError(kNoSpace).to_string(), "", "Io error: No space left on device (os error 28)", ""},
      {OcrError::session_not_initialized().to_string(), "", "Session not initialized", ""},
      {OcrError::image_error("truncated").to_string(), OcrError::image_error("truncated").debug_string(),
       "Image error: truncated", "ImageError(\"truncated\")"},
  };
  // The rows have no label, so a failure is traced to its row by the two strings that the check
  // prints.
  for (const auto& c : cases) {
    EXPECT_EQ(c.display, c.want_display);
    EXPECT_EQ(c.debug, c.want_debug);
  }
}

// Returns 1, or the failure asked for. The local results carry other error types than the return
// type, so the function compiles and works only while both convert to DbError. With both flags set
// the store failure wins, as it is tested first.
base::Result<int, DbError> read_number(bool store_fails, bool json_fails) {
  if (store_fails) {
    base::Result<int, vellum::StoreError> r = base::unexpected(vellum::StoreError::unsupported("x"));
    // On an error MQ_TRY leaves the function with that error converted to DbError; otherwise it
    // would declare v with the number. The result is moved in, so r is not to be read afterwards.
    MQ_TRY(int v, std::move(r));
    return v;
  }
  if (json_fails) {
    // No position is given, and the comparison in the test below builds its JsonError the same way
    // so that the two are equal.
    base::Result<int, JsonError> r = base::unexpected(JsonError("expected value"));
    MQ_TRY(int v, std::move(r));
    return v;
  }
  return 1;
}

TEST(ErrorKindsTest, StoreAndJsonFailuresConvertIntoDbError) {
  // Compares the kind alone, while the JSON case below compares the whole error and so also proves
  // that the message survives the conversion.
  EXPECT_EQ(read_number(true, false).error().kind(), DbError::Kind::Vellum);
  EXPECT_EQ(read_number(false, true).error(), DbError(JsonError("expected value")));
  EXPECT_EQ(*read_number(false, false), 1);
}

}  // namespace
}  // namespace mq::records
