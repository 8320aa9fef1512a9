// The call set-up seen from outside: each malformed drop file or
// configuration has its log line and exit code 0; a call that gets past
// the set-up shows the banner on the caller's line, and a call on port 3 or
// 4 reaches the menu whichever controller its interrupt line is on.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kLogLine = "      * ";
// A plain call clears the caller's screen with a form feed; a colour call sets its attributes and
// clears with ANSI sequences. Both strings are compared with the whole of what the caller
// received, so one byte after the banner fails the test.
const std::string kPlainBanner = "\x0CLanthorn v1.00s\r\nPlease stand by...";
const std::string kColourBanner = "\x1B[0;1;33;40m\x1B[2JLanthorn v1.00s\r\nPlease stand by...";

// Gives each test an empty activity log and the default configuration, but no user file. The tests
// that loop call SetUp again for each case, because they compare the whole log and reuse one
// directory.
class CallSetupE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("ACTIVITY.LOG", "");
    dir_.WriteConfig(dir_.Config());
  }
  NodeDir dir_;
};

TEST_F(CallSetupE2eTest, MalformedCallsAreLoggedAndEndWithCodeZero) {
  struct Case {
    const char* what;
    std::map<int, std::string> changes;
    uint8_t port;
    uint8_t irq;
    std::string message;
  };
  // The first message ends in a full stop and the one for a digit that is out of range does not.
  // The log is compared byte for byte, so that difference is part of what is checked.
  const Case cases[] = {
      {"line 27 a letter", {{27, "N81"}}, 1, 0,
       "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 27."},
      {"line 27 nine", {{27, "9"}}, 1, 0,
       "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 27"},
      {"line 31 with a word", {{31, "19200 baud"}}, 1, 0,
       "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 31"},
      {"line 31 zero on the line", {{31, "0"}}, 1, 0,
       "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 31"},
      {"local with an empty line 31", {{28, "local"}, {31, ""}}, 1, 0,
       "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 31"},
      {"port 4 irq 16", {}, 4, 16, "Lanthorn ERROR: Invalid IREQ level in \"Configwc.bbs\""},
      {"local on port 7", {{28, "LOCAL"}}, 7, 0,
       "Lanthorn ERROR: Could not inishalize the CRTCOMM Unit"},
      {"port 2 not wired", {}, 2, 16, "Lanthorn ERROR: Could not open the comm port #2"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::map<int, std::string> lines = RemoteCallLines(false);
    for (const auto& [n, text] : c.changes) lines[n] = text;
    dir_.WriteCallInfo(lines);
    host::ConfigRecord config = dir_.Config();
    config.SetComPortNumber(c.port);
    config.SetComIrq(c.irq);
    dir_.WriteConfig(config);
    Door door;
    ASSERT_TRUE(door.Start(dir_));
    EXPECT_EQ(door.Wait(), 0) << c.what;
    EXPECT_EQ(dir_.Read("ACTIVITY.LOG"), kLogLine + c.message + "\r\n") << c.what;
    EXPECT_EQ(door.Received(), "") << c.what;
    EXPECT_EQ(door.Output(), "") << c.what;
  }
}

TEST_F(CallSetupE2eTest, BannerStaysWhenALaterStageFails) {
  // No user file: the caller records stage fails after the banner.
  for (bool colour : {false, true}) {
    SetUp();
    dir_.WriteCallInfo(RemoteCallLines(colour));
    Door door;
    ASSERT_TRUE(door.Start(dir_));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.Received(), colour ? kColourBanner : kPlainBanner);
    // One side has to be a std::string here, since two character pointers cannot be added.
    EXPECT_EQ(dir_.Read("ACTIVITY.LOG"),
              std::string(kLogLine) + "Lanthorn ERROR: Could not read John Smith's user record\r\n");
  }
}

TEST_F(CallSetupE2eTest, PortsThreeAndFourTalkOnEitherController) {
  struct Case {
    uint8_t port;
    uint8_t irq;
  };
  const Case cases[] = {{3, 4}, {3, 10}, {4, 3}, {4, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.port) + " irq " + std::to_string(c.irq));
    ASSERT_TRUE(dir_.WriteSampleNode(false, false));
    const std::string bytes = dir_.Read("CONFIGWC.BBS");
    // Decode gets a bare pointer without a length, so the size must be right before it reads.
    ASSERT_EQ(bytes.size(), host::kConfigRecordSize);
    host::ConfigRecord config =
        host::ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    config.SetComPortNumber(c.port);
    config.SetComIrq(c.irq);
    dir_.WriteConfig(config);
    Door door;
    // The port option picks the LANTHORN_COM variable that carries the line, so it must be the
    // port number just written to the configuration.
    ASSERT_TRUE(door.Start(dir_, {.args = {}, .wireLine = true, .port = c.port, .env = {}}));
    ASSERT_TRUE(door.WaitFor("Your choice: ")) << door.Received();
    door.Send("b");
    EXPECT_EQ(door.Wait(), 2);
  }
}

}  // namespace
}  // namespace e2e
