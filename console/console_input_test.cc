#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "toolkit/dates.h"

namespace console {
namespace {

constexpr uint8_t kCr = 13;

KeySet Keys(std::string_view keys) {
  KeySet set;
  for (char k : keys) set.set(static_cast<uint8_t>(k));
  return set;
}

std::string Erase(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += "\b \b";
  return out;
}

class ConsoleInputTest : public ConsoleTest {
 protected:
  // Seconds on the fake clock since the current key read began.
  static int32_t Waited() {
    const ConsoleState& s = State();
    return toolkit::ElapsedBetween(toolkit::TodayNumber(), toolkit::SecondsNow(), s.WaitStartDay,
                                   s.WaitStartSecs)
        .seconds;
  }
};

TEST_F(ConsoleInputTest, HotKeyIsTakenAtOnceInUpperCase) {
  ConnectCaller(false);
  PeerTypes("xb");  // x is not allowed and is ignored
  EXPECT_EQ(AskKey("Pick: ", Keys("AB"), ColourPalette(), false), 'B');
  // Echo, then prompt and echo wiped: one more than the prompt's length.
  EXPECT_EQ(Wire(), "Pick: B" + Erase(7));
  EXPECT_EQ(RowStart(1, 8), "        ");
  EXPECT_EQ(toolkit::CursorColumn(), 1);
}

TEST_F(ConsoleInputTest, WithoutHotKeysALetterWaitsForEnterAndBackspaceChoosesAgain) {
  ConnectCaller(false);
  SetHotKeys(false);
  SetErasePrompt(false);
  PeerTypes("aq\bbz\r");
  EXPECT_EQ(AskKey("? ", Keys("AB"), ColourPalette(), false), 'B');
  EXPECT_EQ(Wire(), "? A\b \bB\r\n");
  EXPECT_EQ(RowStart(1, 3), "? B");
}

TEST_F(ConsoleInputTest, EnterAcceptsAtOnceWhenItIsAllowed) {
  ConnectCaller(false);
  SetHotKeys(false);
  PeerTypes("\r");
  EXPECT_EQ(AskKey("Go", Keys("\rA"), ColourPalette(), false), kCr);
  // No echo for CR, yet n + 1 erasures.
  EXPECT_EQ(Wire(), "Go" + Erase(3));
}

TEST_F(ConsoleInputTest, TypedAheadKeysAreFlushed) {
  ConnectCaller(false);
  PeerTypes("ab");
  Deliver();
  ASSERT_TRUE(KeyWaiting());
  onWait = [] {
    if (waits == 1) PeerTypes("b");
  };
  EXPECT_EQ(AskKey("", Keys("AB"), ColourPalette(), true), 'B');
}

TEST_F(ConsoleInputTest, PromptColourCodesAreNotCounted) {
  ConnectCaller(true);
  PeerTypes("y");
  EXPECT_EQ(AskKey("\x01Y\x01/N ", Keys("YN"), ColourPalette(), false), 'Y');
  EXPECT_EQ(Wire(), "\x1b[0;1;37;40mY\x1b[0;37;40m/N Y" + Erase(5));
}

TEST_F(ConsoleInputTest, LocalExtendedKeyArrivesAsZeroThenScanCode) {
  LocalCall(false);
  platform::InjectLocalKeyBytes("\x1b[A");  // up arrow: 0, then 72
  EXPECT_EQ(ReadConsoleKey(), 0);
  EXPECT_EQ(ReadConsoleKey(), 72);
  platform::InjectLocalKeyBytes("\x1b[A");
  EXPECT_EQ(AskKey("", Keys("H"), ColourPalette(), false), 'H');
}

TEST_F(ConsoleInputTest, LocalKeyWinsAndSevenBitStripsTheCallersByte) {
  ConnectCaller(false, 'E');
  PeerTypes("\xC1");
  Deliver();
  platform::InjectLocalKeyBytes("z");
  EXPECT_EQ(ReadConsoleKey(), 'z');
  EXPECT_EQ(ReadConsoleKey(), 'A');
}

TEST_F(ConsoleInputTest, LocalModeNeverReadsTheLine) {
  LocalCall(false);
  PeerTypes("r");
  Deliver();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(CarrierLost());
}

TEST_F(ConsoleInputTest, NoKeyBeforeTheConsoleIsReady) {
  platform::InjectLocalKeyBytes("k");
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ReadConsoleKey(), 0);
  EXPECT_EQ(AskKey("x", Keys("K"), ColourPalette(), false), 0);
}

// The idle routine moves the fake clock one second per pass; the warning
// comes once just after 240 s and the time-out just after 300 s.
TEST_F(ConsoleInputTest, InactivityWarningOnceThenTimeout) {
  LocalCall(false);
  static std::vector<int32_t> warnings;
  static std::vector<int32_t> timeouts;
  warnings.clear();
  timeouts.clear();
  SetIdleRoutine([] { fakeClock->AdvanceSeconds(1); });
  SetWarningRoutine([] { warnings.push_back(Waited()); });
  SetTimeoutRoutine([] {
    timeouts.push_back(Waited());
    if (timeouts.size() == 3) platform::InjectLocalKeyBytes("k");
  });
  EXPECT_EQ(ReadConsoleKey(), 'k');
  EXPECT_EQ(warnings, std::vector<int32_t>{241});
  // A returning time-out routine is called again on every pass.
  EXPECT_EQ(timeouts, (std::vector<int32_t>{301, 301, 301}));

  // The next read starts a fresh wait with a new warning.
  SetTimeoutRoutine([] { platform::InjectLocalKeyBytes("m"); });
  EXPECT_EQ(ReadConsoleKey(), 'm');
  EXPECT_EQ(warnings, (std::vector<int32_t>{241, 241}));
}

TEST_F(ConsoleInputTest, WaitAcrossMidnightCountsOnlyTheSeconds) {
  LocalCall(false);
  fakeClock->Set({2026, 12, 22, 23, 58, 0, 0});
  static int warned;
  warned = 0;
  SetIdleRoutine([] { fakeClock->AdvanceSeconds(10); });
  SetWarningRoutine([] { ++warned; });
  SetTimeoutRoutine([] { platform::InjectLocalKeyBytes("k"); });
  EXPECT_EQ(ReadConsoleKey(), 'k');
  EXPECT_EQ(warned, 1);
  EXPECT_EQ(Waited(), 310);
}

TEST_F(ConsoleInputTest, CarrierLossIsReportedToTheCarrierRoutine) {
  ConnectCaller(false);
  line1.HangUp();
  Deliver();
  ASSERT_TRUE(CarrierLost());
  static int calls;
  calls = 0;
  SetCarrierLostRoutine([] {
    if (++calls == 2) {
      line->SetModemLines(platform::kLinesConnected);
      PeerTypes("q");
      Deliver();
    }
  });
  EXPECT_EQ(ReadConsoleKey(), 'q');
  EXPECT_EQ(calls, 2);  // once before the wait, once in its first pass
}

// With the do-nothing routines every pass still blocks in the platform's
// wait, also once the time-out has passed, so no wait spins.
TEST_F(ConsoleInputTest, DefaultRoutinesBlockOnEveryPass) {
  LocalCall(false);
  onWait = [] {
    fakeClock->AdvanceSeconds(100);
    if (waits == 6) platform::InjectLocalKeyBytes("k");
  };
  EXPECT_EQ(ReadConsoleKey(), 'k');
  EXPECT_EQ(waits, 6);
}

TEST_F(ConsoleInputTest, PressEnterWaitsForEnterOnly) {
  ConnectCaller(false);
  onWait = [] {
    if (waits == 1) PeerTypes("x \r");
  };
  PressEnter();
  EXPECT_EQ(Wire(), " \r\nPress [ENTER] to continue..." + Erase(29));
}

struct MoreCase {
  const char* typed;
  uint8_t answer;
};

TEST_F(ConsoleInputTest, MorePromptAnswers) {
  ConnectCaller(true);
  const MoreCase cases[] = {{"\r", 'C'}, {"c", 'C'}, {"xs", 'S'}, {"n", 'N'}};
  for (const MoreCase& c : cases) {
    static std::string typed;
    typed = c.typed;
    waits = 0;
    onWait = [] {
      if (waits == 1) PeerTypes(typed);
    };
    EXPECT_EQ(MorePrompt(), c.answer) << c.typed;
  }
  const std::string prompt =
      "\x1b[0;1;5;37;40m- More - \x1b[0;37;40m[\x1b[0;1;37;40mC\x1b[0;37;40m]ontinue, ["
      "\x1b[0;1;37;40mS\x1b[0;37;40m]top, [\x1b[0;1;37;40mN\x1b[0;37;40m]onStop: ";
  EXPECT_EQ(Wire().substr(0, prompt.size()), prompt);
}

TEST_F(ConsoleInputTest, WaitOutputDrainedWaitsForTheRingOrALocalKey) {
  ConnectCaller(false);
  line1.SetTransmitCapacity(0);
  SendRemote("abc");
  EXPECT_FALSE(OutputDrained());
  platform::InjectLocalKeyBytes("k");
  WaitOutputDrained();  // returns at once for the waiting key
  EXPECT_FALSE(OutputDrained());
  EXPECT_EQ(ReadConsoleKey(), 'k');

  onWait = [] {
    if (waits == 2) line->SetTransmitCapacity(static_cast<size_t>(-1));
  };
  WaitOutputDrained();
  EXPECT_TRUE(OutputDrained());
  Deliver();
  EXPECT_EQ(Wire(), "abc");
}

}  // namespace
}  // namespace console
