// The X11 clipboard against other X clients: xclip reads what we own and
// owns what we read.
#include "platform/x11/clipboard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "imaging/decode.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/shared_display.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mq::platform::x11 {
namespace {

using testing::X11Display;

std::unique_ptr<X11Clipboard> open_clipboard(X11Clipboard::Options options = {}) {
  auto clipboard = X11Clipboard::open(shared_display().name(), options);
  if (!clipboard) throw std::runtime_error(clipboard.error());
  return std::move(*clipboard);
}

std::string xclip_out(const std::string& selection, const std::string& target = {}) {
  std::vector<std::string> argv = {"xclip", "-o", "-selection", selection};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  return shared_display().output_of(argv);
}

Window selection_owner(const std::string& selection) {
  static const auto connection = Connection::open(shared_display().name());
  Display* display = (*connection)->display();
  return XGetSelectionOwner(display, XInternAtom(display, selection == "primary" ? "PRIMARY" : "CLIPBOARD", False));
}

// xclip takes the selection with the file's bytes and serves them from a
// process of its own until another client takes it. That process takes the
// selection after xclip itself has returned: wait for the new owner.
void xclip_in(const std::string& selection, const std::string& bytes, const std::string& target = {}) {
  const auto file = std::filesystem::path(::testing::TempDir()) / "xclip-input";
  std::ofstream(file, std::ios::binary) << bytes;
  std::string command = "xclip -i -selection " + selection;
  if (!target.empty()) command += " -t " + target;
  const Window before = selection_owner(selection);
  ASSERT_EQ(shared_display().run({"sh", "-c", command + " < '" + file.string() + "'"}), 0);
  ASSERT_TRUE(X11Display::wait_until([&] {
    const Window owner = selection_owner(selection);
    return owner != None && owner != before;
  }));
}

std::optional<std::string> read_ok(X11Clipboard& clipboard, Selection selection) {
  auto text = clipboard.read_text(selection);
  if (!text) throw std::runtime_error(text.error());
  return *text;
}

TEST(X11Clipboard, OtherApplicationsReadWhatWeWriteInEveryTextTarget) {
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("Grüße, 世界")).has_value());
  EXPECT_EQ(xclip_out("clipboard"), "Grüße, 世界");
  EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "Grüße, 世界");
  EXPECT_EQ(xclip_out("clipboard", "TEXT"), "Grüße, 世界");
  EXPECT_EQ(xclip_out("clipboard", "STRING"), "Gr\xFC\xDF" "e, ??");  // Latin-1
  EXPECT_EQ(xclip_out("clipboard", "TARGETS"), "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\nSTRING\n");
  // What we own is read back from memory.
  EXPECT_EQ(read_ok(*clipboard, Selection::Clipboard), "Grüße, 世界");
}

TEST(X11Clipboard, HtmlIsOfferedBesideItsPlainText) {
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("<b>bold</b>", "<b>bold</b>")).has_value());
  EXPECT_EQ(xclip_out("clipboard", "TARGETS"), "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\nSTRING\ntext/html\n");
  EXPECT_EQ(xclip_out("clipboard", "text/html"), "<b>bold</b>");
  EXPECT_EQ(xclip_out("clipboard"), "<b>bold</b>");
}

TEST(X11Clipboard, PrimaryAndClipboardAreSeparateSelections) {
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("copied")).has_value());
  ASSERT_TRUE(clipboard->write(Selection::Primary, ClipboardContent("selected")).has_value());
  EXPECT_EQ(xclip_out("clipboard"), "copied");
  EXPECT_EQ(xclip_out("primary"), "selected");
}

TEST(X11Clipboard, ReadsWhatAnotherApplicationOwns) {
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("ours")).has_value());
  xclip_in("clipboard", "theirs ✓");
  EXPECT_EQ(read_ok(*clipboard, Selection::Clipboard), "theirs ✓");
  // Losing the selection dropped our content: nobody is served it any more.
  EXPECT_EQ(xclip_out("clipboard"), "theirs ✓");
}

TEST(X11Clipboard, ReadsLatin1FromAnOwnerThatOffersOnlyString) {
  auto clipboard = open_clipboard();
  xclip_in("clipboard", "caf\xE9", "STRING");
  EXPECT_EQ(read_ok(*clipboard, Selection::Clipboard), "café");
}

TEST(X11Clipboard, AnImageOrNoOwnerIsNoText) {
  auto clipboard = open_clipboard();
  xclip_in("clipboard", "\x89PNG\r\n\x1a\n", "image/png");
  EXPECT_EQ(read_ok(*clipboard, Selection::Clipboard), std::nullopt);

  // An owner whose window is gone leaves the selection without owner.
  Display* display = XOpenDisplay(shared_display().name().c_str());
  ASSERT_NE(display, nullptr);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
  XDestroyWindow(display, window);
  XSync(display, False);
  EXPECT_EQ(read_ok(*clipboard, Selection::Primary), std::nullopt);
  XCloseDisplay(display);
}

TEST(X11Clipboard, AnOwnerThatNeverAnswersTimesTheReadOut) {
  auto clipboard = open_clipboard({.read_timeout = std::chrono::milliseconds(100)});
  Display* display = XOpenDisplay(shared_display().name().c_str());
  ASSERT_NE(display, nullptr);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
  XSync(display, False);  // and never reads its events

  const auto text = clipboard->read_text(Selection::Clipboard);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "the owner of the selection did not answer within 100 ms");
  // The next read is not confused by a late answer: it times out the same way.
  EXPECT_FALSE(clipboard->read_text(Selection::Clipboard).has_value());
  XCloseDisplay(display);
}

std::string large_text() {
  std::string text;
  text.reserve(5 * 1024 * 1024 + 16);
  for (int line = 0; text.size() < 5 * 1024 * 1024; ++line) text += "line " + std::to_string(line) + " äöü\n";
  return text;
}

TEST(X11Clipboard, FiveMegabytesGoBothWaysInIncrementalTransfers) {
  const std::string text = large_text();
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent(text)).has_value());
  EXPECT_TRUE(xclip_out("clipboard") == text);

  xclip_in("clipboard", text + "their copy");
  const auto read = read_ok(*clipboard, Selection::Clipboard);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), text.size() + 10);
  EXPECT_TRUE(*read == text + "their copy");
}

TEST(X11Clipboard, APictureIsOfferedAsPngAndHoldsNoText) {
  // 1200 x 900: its PNG needs incremental transfer.
  constexpr std::uint32_t kWidth = 1200, kHeight = 900;
  auto image = std::make_shared<RgbaImage>(RgbaImage::uninitialized(kWidth, kHeight));
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
    std::uint8_t* p = image->data() + std::size_t{i} * 4;
    p[0] = static_cast<std::uint8_t>(i * 7919u);
    p[1] = static_cast<std::uint8_t>(i >> 3);
    p[2] = static_cast<std::uint8_t>(i % 251);
    p[3] = 255;
  }
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard->set_image(image, HistoryHint::Record).has_value());
  EXPECT_EQ(xclip_out("clipboard", "TARGETS"), "TARGETS\nTIMESTAMP\nimage/png\n");
  EXPECT_EQ(read_ok(*clipboard, Selection::Clipboard), std::nullopt);
  for (int request = 0; request < 2; ++request) {  // encoded once, served twice
    const std::string png = xclip_out("clipboard", "image/png");
    const auto decoded = imaging::decode_image({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->width, kWidth);
    ASSERT_EQ(decoded->height, kHeight);
    ASSERT_EQ(decoded->format, imaging::PixelFormat::Rgba8);
    EXPECT_TRUE(std::equal(decoded->pixels.begin(), decoded->pixels.end(), image->data()));
  }
  // Text written later replaces the picture.
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("text")).has_value());
  EXPECT_EQ(xclip_out("clipboard", "TARGETS"), "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\nSTRING\n");
}

// Bytes of every value, NULs included, past one X request: an INCR transfer.
std::string binary(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919u) >> 3);
  return bytes;
}

constexpr std::size_t kMiB = 1024 * 1024;

TEST(X11Clipboard, AWholeReadPutBackOffersTheOwnersFormatsByteForByteMarkedTransient) {
  auto clipboard = open_clipboard();
  const std::string png = binary(kMiB);
  xclip_in("clipboard", png, "image/png");
  auto saved = clipboard->read_all(Selection::Clipboard, 2 * kMiB);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  ASSERT_TRUE(saved->has_value());
  // xclip offers TARGETS and the one format.
  EXPECT_EQ(**saved, (SelectionData{{{"image/png", "image/png", 8, png}}}));

  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("pasted", std::nullopt, HistoryHint::Transient))
                  .has_value());
  EXPECT_EQ(xclip_out("clipboard", "TARGETS"),
            "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\nSTRING\napplication/x-mirabelquill-own\nx-kde-passwordManagerHint\n");
  auto put = clipboard->put_back(Selection::Clipboard, **saved, HistoryHint::Transient);
  ASSERT_TRUE(put.has_value()) << put.error();
  EXPECT_TRUE(*put);
  EXPECT_EQ(xclip_out("clipboard", "TARGETS"),
            "TARGETS\nTIMESTAMP\nimage/png\napplication/x-mirabelquill-own\nx-kde-passwordManagerHint\n");
  EXPECT_TRUE(xclip_out("clipboard", "image/png") == png);
  EXPECT_EQ(xclip_out("clipboard", "application/x-mirabelquill-own"), "transient");
  EXPECT_EQ(xclip_out("clipboard", "x-kde-passwordManagerHint"), "secret");
  // Read back from memory the same, without our mark.
  EXPECT_EQ(clipboard->read_all(Selection::Clipboard, 2 * kMiB).value(), **saved);
  EXPECT_EQ(read_ok(*clipboard, Selection::Clipboard), std::nullopt);
}

TEST(X11Clipboard, AWholeReadPastItsBoundFailsAndTheNextReadWorks) {
  auto clipboard = open_clipboard();
  xclip_in("clipboard", binary(kMiB), "image/png");
  const auto saved = clipboard->read_all(Selection::Clipboard, kMiB / 2);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "the selection holds more than 524288 bytes");
  xclip_in("clipboard", "small");
  const auto next = clipboard->read_all(Selection::Clipboard, kMiB / 2);
  ASSERT_TRUE(next.has_value()) << next.error();
  ASSERT_TRUE(next->has_value());
  EXPECT_EQ((*next)->find("UTF8_STRING")->bytes, "small");
}

TEST(X11Clipboard, PutBackLeavesANewerCopyAloneAndGivesUpASelectionThatHadNoOwner) {
  auto clipboard = open_clipboard();
  const SelectionData saved{{{"UTF8_STRING", "UTF8_STRING", 8, "user's"}}};
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("pasted")).has_value());
  xclip_in("clipboard", "copied meanwhile");
  EXPECT_EQ(clipboard->put_back(Selection::Clipboard, saved, HistoryHint::Transient).value(), false);
  EXPECT_EQ(xclip_out("clipboard"), "copied meanwhile");

  ASSERT_TRUE(clipboard->write(Selection::Primary, ClipboardContent("pasted")).has_value());
  EXPECT_EQ(clipboard->put_back(Selection::Primary, std::nullopt, HistoryHint::Transient).value(), true);
  EXPECT_EQ(selection_owner("primary"), static_cast<Window>(None));
  EXPECT_EQ(clipboard->read_all(Selection::Primary, kMiB).value(), std::nullopt);
}

TEST(X11Clipboard, AWriteTheProgramRecordsItselfIsMarkedForItsOwnHistoryOnly) {
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("x", std::nullopt, HistoryHint::OwnEntry))
                  .has_value());
  EXPECT_EQ(xclip_out("clipboard", "TARGETS"),
            "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\nSTRING\napplication/x-mirabelquill-own\n");
  EXPECT_EQ(xclip_out("clipboard", "application/x-mirabelquill-own"), "recorded");
}

TEST(X11Clipboard, ReportsEachNewOwnerOfTheClipboard) {
  auto clipboard = open_clipboard();
  std::atomic<int> changes{0};
  auto watch = clipboard->watch([&] { ++changes; });
  xclip_in("clipboard", "one");
  EXPECT_TRUE(X11Display::wait_until([&] { return changes >= 1; }));
  ASSERT_TRUE(clipboard->write(Selection::Clipboard, ClipboardContent("two")).has_value());
  EXPECT_TRUE(X11Display::wait_until([&] { return changes >= 2; }));
  // PRIMARY is not watched.
  ASSERT_TRUE(clipboard->write(Selection::Primary, ClipboardContent("three")).has_value());
  xclip_in("clipboard", "four");
  EXPECT_TRUE(X11Display::wait_until([&] { return changes >= 3; }));
  watch.reset();
  xclip_in("clipboard", "five");
  EXPECT_EQ(read_ok(*clipboard, Selection::Clipboard), "five");
  EXPECT_EQ(changes, 3);
}

TEST(X11Clipboard, ACallFromInsideAChangeCallbackFailsInsteadOfHanging) {
  auto clipboard = open_clipboard();
  std::atomic<bool> called{false};
  std::string error;
  auto watch = clipboard->watch([&] {
    if (called) return;
    auto text = clipboard->read_text(Selection::Clipboard);
    error = text ? "read" : text.error();
    called = true;
  });
  xclip_in("clipboard", "x");
  ASSERT_TRUE(X11Display::wait_until([&] { return called.load(); }));
  EXPECT_EQ(error, "the clipboard was called from its own thread");
}

}  // namespace
}  // namespace mq::platform::x11
