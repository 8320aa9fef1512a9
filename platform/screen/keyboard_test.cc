#include "platform/screen/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/events.h"

namespace platform {
namespace {

std::vector<int> Keys(std::string_view bytes, bool* ctrlBreak = nullptr) {
  DecodedKeys out;
  DecodeKeyBytes(bytes, &out);
  if (ctrlBreak != nullptr) *ctrlBreak = out.ctrlBreak;
  return std::vector<int>(out.keys.begin(), out.keys.end());
}

TEST(KeyDecoding, TerminalSequencesBecomePcKeys) {
  struct Case {
    const char* bytes;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"aZ9 ", {'a', 'Z', '9', ' '}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\b", {8}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
      {"\x1bOA\x1bOD", {0, 72, 0, 75}},  // application cursor mode
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"\x1b[15~\x1b[17~\x1b[21~", {0, 63, 0, 64, 0, 68}},
      {"\x1b[11~\x1b[[A\x1b[[E", {0, 59, 0, 59, 0, 63}},
      {"\x1b[1;5A\x1b[3;2~", {0, 72, 0, 83}},  // modifiers ignored
      {"\x1b", {27}},                            // a lone ESC is the Esc key
      {"\x1bx", {27, 'x'}},                      // ESC and a key (Alt+key)
      {"\x1b\x1b[A", {27, 0, 72}},
      {"\x1b[24~q", {'q'}},                      // F12: no PC key here, dropped
      {"\x1b[?1;2cq", {'q'}},                    // a terminal report: dropped
      {"\x1b[1", {}},                            // cut sequence: dropped
      {"\xc3\xa9\xc3\xbc\xe2\x96\x91", {0x82, 0x81, 0xB0}},  // UTF-8 to CP437
      {"\xe2\x82\xacok", {'o', 'k'}},           // no CP437 glyph: dropped
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoding, CtrlCIsBreakNotAKey) {
  bool ctrlBreak = false;
  EXPECT_EQ(Keys("a\x03" "b", &ctrlBreak), (std::vector<int>{'a', 'b'}));
  EXPECT_TRUE(ctrlBreak);
  EXPECT_EQ(Keys("ab", &ctrlBreak), (std::vector<int>{'a', 'b'}));
  EXPECT_FALSE(ctrlBreak);
}

// The keyboard on a pipe standing in for the terminal.
class KeyboardPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLocalKeyboardForTest();
    ASSERT_EQ(pipe(fds_), 0);
    AttachLocalKeyboard(fds_[0]);
  }
  void TearDown() override {
    ResetLocalKeyboardForTest();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds_[2] = {-1, -1};
};

TEST_F(KeyboardPipeTest, KeysArriveThroughTheEventWait) {
  Send("\x1b[5~z");
  EXPECT_TRUE(WaitForEvents(1000));
  ASSERT_TRUE(LocalKeyAvailable());
  EXPECT_EQ(TakeLocalKey(), 0);
  EXPECT_EQ(TakeLocalKey(), 73);
  EXPECT_EQ(TakeLocalKey(), 'z');
  EXPECT_FALSE(LocalKeyAvailable());
  Send("q");
  PollLocalKeyboard();  // a look without blocking
  EXPECT_EQ(TakeLocalKey(), 'q');
}

TEST_F(KeyboardPipeTest, EndOfFileDetachesTheKeyboard) {
  close(fds_[1]);
  fds_[1] = -1;
  WaitForEvents(1000);
  EXPECT_FALSE(LocalKeyboardAttached());
  // No longer polled: a further wait does not wake on the dead descriptor.
  EXPECT_FALSE(WaitForEvents(0));
  EXPECT_FALSE(LocalKeyAvailable());
}

}  // namespace
}  // namespace platform
