/*
 * Checks the number parser, the interrupt settings and the whole call set-up, from drop file and
 * configuration to call parameters and console settings. Each CallSetupTest case starts from a
 * good local call and changes a few values; Run then puts both records in force and calls
 * SetUpCall. A refusal shows as a halt with one line in ACTIVITY.LOG. Success leaves the log
 * empty, and the tests go on to read CallParams and the console's settings.
 */
#include "menu/call_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "console/console.h"
#include "console/console_testing.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/host_testing.h"
#include "menu/activity_log.h"
#include "menu/call_parameters.h"
#include "platform/process/exit.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"

namespace menu {
namespace {

TEST(ParseNumberTest, WholeLineAsA32BitNumber) {
  // Hexadecimal digits fill the 32 bits as they stand, so $FFFFFFFF is -1, while a decimal number
  // above 2147483647 is refused. Blanks may only lead: a tab, a blank after the sign or one at the
  // end makes the line invalid.
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"19200", 19200},       {" 19200", 19200},     {"   +2400", 2400},
      {"-300", -300},         {"$4B00", 19200},      {"$ff", 255},
      {"-$10", -16},          {"$FFFFFFFF", -1},     {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"", std::nullopt},     {" ", std::nullopt},   {"+", std::nullopt},
      {"$", std::nullopt},    {"19200 ", std::nullopt}, {"19200 baud", std::nullopt},
      {"2147483648", std::nullopt}, {"$123456789", std::nullopt}, {"12a", std::nullopt},
      {"\t19200", std::nullopt}, {"- 5", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseNumber(text), value) << '"' << text << '"';
}

TEST(IrqForTest, BothControllers) {
  EXPECT_EQ(IrqFor(5)->Mask, 0x20);
  EXPECT_EQ(IrqFor(5)->Vector, 0x0D);
  EXPECT_EQ(IrqFor(0)->Vector, 0x08);
  EXPECT_EQ(IrqFor(10)->Mask, 0x04);
  EXPECT_EQ(IrqFor(10)->Vector, 0x72);
  EXPECT_EQ(IrqFor(15)->Mask, 0x80);
  EXPECT_EQ(IrqFor(15)->Vector, 0x77);
  EXPECT_FALSE(IrqFor(16));
}

class CallSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // emplace destroys a machine left from an earlier call, so SetUp can be called again within
    // one test.
    platform::TestMachine& m = machine_.emplace();
    console::AddConsoleResets(m);
    host::AddHostFileResets(m);
    m.AddReset(ResetStartDirForTest);
    InitStartDir();
    // The log must exist beforehand, since it is never created; without it the messages would go
    // to standard error and Run would find none.
    dir_.WriteFile("ACTIVITY.LOG", "");
    // The parameters are process-wide and would otherwise keep the values of the test before.
    MutableCallParamsForSetUp() = CallParameters{};
    info_.SetLine(1, "John Smith");
    info_.SetLine(6, "MONO");
    info_.SetLine(27, "8");
    info_.SetLine(28, "LOCAL");
    info_.SetLine(31, "19200");
    // SetUp puts back only the values named here. An interrupt number set by one case stays in
    // config_, so a case that depends on it sets its own.
    config_.SetComPortNumber(1);
  }
  // The machine goes while the temporary directory still exists; left to the destructors, dir_
  // would go first.
  void TearDown() override { machine_.reset(); }
  // The log line SetUpCall left ("" when it succeeded).
  std::string Run() {
    host::SetConfigForTest(config_);
    host::SetCallerInfoForTest(info_);
    dir_.WriteFile("ACTIVITY.LOG", "");
    try {
      SetUpCall();
    } catch (const platform::HaltedForTest& h) {
      EXPECT_EQ(h.code, 0);
      std::string log = dir_.ReadFile("ACTIVITY.LOG");
      EXPECT_EQ(log.substr(0, 8), "      * ");
      // Drops the 8 characters of the prefix and the CR LF at the end, 10 in all.
      return log.substr(8, log.size() - 10);
    }
    EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"), "");
    return "";
  }

  std::optional<platform::TestMachine> machine_;
  platform::TempDir dir_;
  host::CallerInfo info_;
  host::ConfigRecord config_;
};

TEST_F(CallSetupTest, FailureMessages) {
  struct Case {
    const char* what;
    std::function<void(host::CallerInfo&, host::ConfigRecord&)> change;
    std::string message;
  };
  const std::string port = kPortNotOpened;
  const Case cases[] = {
      {"9 data bits", [](auto& i, auto&) { i.SetLine(27, "9"); }, kLine27BadDigit},
      {"letter", [](auto& i, auto&) { i.SetLine(27, "N81"); }, kLine27NotDigit},
      {"empty 27", [](auto& i, auto&) { i.SetLine(27, ""); }, kLine27NotDigit},
      {"31 with a word", [](auto& i, auto&) { i.SetLine(31, "19200 baud"); }, kLine31Corrupted},
      {"local, empty 31", [](auto& i, auto&) { i.SetLine(31, ""); }, kLine31Corrupted},
      {"remote speed 0",
       [](auto& i, auto&) {
         i.SetLine(28, "19200");
         i.SetLine(31, "0");
       },
       kLine31Corrupted},
      {"remote negative speed",
       [](auto& i, auto&) {
         i.SetLine(28, "19200");
         i.SetLine(31, "-2400");
       },
       kLine31Corrupted},
      {"port 4, irq 16",
       [](auto& i, auto& c) {
         i.SetLine(28, "14400");
         c.SetComPortNumber(4);
         c.SetComIrq(16);
       },
       kBadIrq},
      {"port 2, irq 16 not looked at",
       [](auto& i, auto& c) {
         // Port 2 passes with an interrupt number that port 4 is refused for, and the set-up fails
         // only later, at opening the port.
         i.SetLine(28, "14400");
         c.SetComPortNumber(2);
         c.SetComIrq(16);
       },
       port + "2"},
      {"LOCAL with a blank is not local", [](auto& i, auto&) { i.SetLine(28, "LOCAL "); },
       port + "1"},
      {"local port 7 refused",
       [](auto&, auto& c) {
         // A local call skips the interrupt check and the port, so the first to object to port 7
         // is the console.
         c.SetComPortNumber(7);
         c.SetComIrq(16);
       },
       kConsoleRefused},
  };
  for (const Case& c : cases) {
    // The framework calls SetUp once for the whole test, but each case needs a fresh machine and
    // the good values back.
    SetUp();
    c.change(info_, config_);
    EXPECT_EQ(Run(), c.message) << c.what;
  }
}

TEST_F(CallSetupTest, LocalCallParameters) {
  info_.SetLine(6, "color");
  info_.SetLine(27, "7E1");
  info_.SetLine(28, "local");
  // The leading blank is allowed. The speed does not fit in 16 bits and becomes 65535.
  info_.SetLine(31, " 115200");
  info_.SetLine(33, "MNP/arq Connection");
  config_.SetCtsFlow(true);
  config_.SetTextColour(11);
  config_.SetComPortNumber(3);
  config_.SetComIrq(99);  // not looked at in a local call
  ASSERT_EQ(Run(), "");
  const CallParameters& p = CallParams();
  EXPECT_TRUE(p.LocalMode);
  EXPECT_TRUE(p.ColourMode);
  EXPECT_TRUE(p.MnpConnection);
  EXPECT_EQ(p.DataBits, 7);
  EXPECT_EQ(p.Parity, 'E');
  EXPECT_EQ(p.PortSpeed, 65535) << "above 16 bits: the fastest speed";
  EXPECT_TRUE(p.CtsFlow);
  EXPECT_EQ(p.TextColour, 11);
  EXPECT_EQ(p.ComPortNumber, 3);
  // The console must have received the same values, not just CallParams.
  const console::ConsoleSettings& s = console::Settings();
  EXPECT_TRUE(s.LocalMode);
  EXPECT_TRUE(s.ColourMode);
  EXPECT_EQ(s.BaudRate, 65535);
  EXPECT_EQ(s.DataBits, 7);
  EXPECT_EQ(s.Parity, 'E');
  EXPECT_EQ(s.PortNumber, 3);
  EXPECT_EQ(s.InitialForeground, 11);
  EXPECT_EQ(s.CtsFlow, 1);
  EXPECT_EQ(s.IrqVector, 0x0C) << "the console's default stays for a local call";
  EXPECT_TRUE(console::ConsoleReady());
}

TEST_F(CallSetupTest, PortZeroIsLocalAndAcceptsSpeedZero) {
  info_.SetLine(28, "28800");
  info_.SetLine(31, "0");
  config_.SetComPortNumber(0);
  ASSERT_EQ(Run(), "");
  EXPECT_TRUE(CallParams().LocalMode);
  EXPECT_EQ(CallParams().PortSpeed, 0);
  EXPECT_FALSE(CallParams().ColourMode);
  EXPECT_FALSE(CallParams().MnpConnection);
}

}  // namespace
}  // namespace menu
