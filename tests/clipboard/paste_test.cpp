#include "clipboard/paste.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/journal.hpp"
#include "fakes/journal_simulator.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"

namespace mq::clipboard {
namespace {

using ::testing::ElementsAre;

TEST(PasteToPreviousApp, GivesTheFocusBackThenPastes100MillisecondsLater) {
  base::log::ScopedCapture capture;
  fakes::VirtualClock clock;
  fakes::Journal journal(clock);
  fakes::JournalSimulator simulator(journal);
  keyboard::Input input(simulator, clock);
  fakes::RecordingLastWindow last_window(journal);

  paste_to_previous_app(last_window, input, clock);
  EXPECT_THAT(fakes::condensed_keys(journal.entries()), ElementsAre("0 restore focus", "100 paste"));

  journal.restart();
  simulator.refuse_if([](const platform::SyntheticEvent& e) { return e.key == platform::Key::Insert; });
  paste_to_previous_app(last_window, input, clock);
  EXPECT_TRUE(capture.sink().contains(
      base::log::Level::Error,
      "[Clipboard] Failed to paste: SimulationError(\"Simulate error: KeyPress(Insert)\")"));
}

}  // namespace
}  // namespace mq::clipboard
