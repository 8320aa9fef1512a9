// Whole calls through the menu: every byte the caller receives, the paging
// answers, help, the missing files, the log lines and the exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Runs the door on a sample node over a PTY and compares what it sends, logs and returns with text
// built by small helpers for banners, erasures, log lines and listings. Calls that are a plain
// exchange of prompts and keys are rows of a table run by one parameterised test; paging, missing
// or unreadable files and a lost line have tests of their own. The node's files are in place
// before the door starts, and a key is sent after the text it answers has arrived.
constexpr const char* kLogLine = "      * ";
// The hex escape ends at the L, which is not a hex digit. A plain call clears with this form feed,
// a colour call with its colour sequence and ESC[2J.
const std::string kPlainBanner = "\x0CLanthorn v1.00s\r\nPlease stand by...";
const std::string kColourBanner = "\x1B[0;1;33;40m\x1B[2JLanthorn v1.00s\r\nPlease stand by...";
const std::string kErase = "\b \b";
const std::string kPlainMore = "- More - [C]ontinue, [S]top, [N]onStop: ";
const std::string kPlainEnter = "Press [ENTER] to continue...";

// What the key prompt sends to wipe a prompt of `visible` characters and
// its echo.
std::string Erase(size_t visible) {
  // The loop runs to `visible` inclusive, one triple more than the prompt has characters: 23 for a
  // prompt of 22. The extra one is expected after Enter too, though that key shows nothing.
  std::string out;
  for (size_t i = 0; i <= visible; ++i) out += "\b \b";
  return out;
}

std::string Selected(const std::string& letter, const std::string& menu) {
  return std::string(kLogLine) + "Lanthorn : " + std::string(kSampleCaller) + " selected the \"" + letter +
         "\" option from " + menu + ".\r\n";
}

std::string Numbered(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += "Line " + std::to_string(n) + "\r\n";
  return text;
}

class MenuE2eTest : public ::testing::Test {
 protected:
  bool Node(bool colour, uint8_t screenLength = 24, bool local = false) {
    return dir_.WriteSampleNode(local, colour, "A B Q ?", screenLength);
  }
  void Start(const RunOptions& options = {}) { ASSERT_TRUE(door_.Start(dir_, options)); }
  std::string Log() const { return dir_.Read("ACTIVITY.LOG"); }

  // Members are destroyed in reverse order, so a door still running is killed before its directory
  // is removed.
  NodeDir dir_;
  Door door_;
};

// A call scripted as steps: wait for a text (its `count`-th showing), then
// send keys. Every byte the caller receives is checked, and the log.
struct Step {
  std::string waitFor;
  std::string send;
  // Counted from the start of the call: the menu shown again after help is the second showing, so
  // its step needs 2, or the first showing would satisfy it.
  int count = 1;
};

struct ScriptedCall {
  // Becomes part of the test's name, so it holds just letters and digits and differs in each row.
  const char* name;
  bool colour;
  bool clearBeforeMenu;
  std::vector<std::pair<std::string, std::string>> files;  // path, text
  std::vector<std::string> args;
  std::vector<Step> steps;
  int exitCode;
  std::string received;  // "" leaves the bytes unchecked
  std::string log;
};

void PrintTo(const ScriptedCall& c, std::ostream* out) { *out << c.name; }

std::vector<ScriptedCall> ScriptedCalls() {
  const std::string enter = kPlainEnter;
  // The first line of a menu file lists its commands and is not sent; the listing starts with an
  // empty line instead. Tabs arrive as spaces up to the next multiple of 8, so A and a tab become
  // A and seven spaces. The exit code is the letter's place in the alphabet, Z giving 26, and a
  // lower-case key is echoed and logged in upper case.
  return {
      {"PlainCallEveryByte", false, false,
       {{"MENUS/Lanthorn.BBS", "a b q ?\r\nLine one\r\n\tTabbed\r\nChoice: "}}, {},
       {{"Choice: ", "b"}}, 2,
       kPlainBanner + "\r\nLine one\r\n        Tabbed\r\nChoice: B" + kErase + "\x0C",
       Selected("B", "Lanthorn.BBS")},
      // The colour the caller had before the menu is sent again, then the clear.
      {"ColourCallEveryByte", true, false,
       {{"MENUS/Lanthorn.SCR", "A B ?\r\n\x1B[1;32mGreen\x1B[0m\r\n\x1B[1mPick: "}}, {},
       {{"Pick: ", "A"}}, 1,
       kColourBanner + "\r\n\x1B[1;32mGreen\x1B[0m\r\n\x1B[1mPick: A" + kErase +
           "\x1B[0;1;33;40m\x1B[2J",
       Selected("A", "Lanthorn.SCR")},
      {"MenuNameArgumentAndColourFallback", true, false,
       {{"MENUS/main.BBS", "Z\r\nplain main: "}}, {"main"},
       {{"plain main: ", "z"}}, 26, "", Selected("Z", "main.BBS")},
      {"HelpThenTheMenuAgain", false, false,
       {{"MENUS/Lanthorn.BBS", "A ?\r\nMenu: "},
        {"HELP/Lanthorn.HLP", "A\tdoes a thing\r\nlast help line"}}, {},
       {{"Menu: ", "?"}, {enter, "\r"}, {"\r\nMenu: ", "A", 2}}, 1,
       kPlainBanner + "\r\nMenu: ?" + kErase +
           "\r\nA       does a thing\r\nlast help line\r\n \r\n" + enter +
           Erase(enter.size()) + "\r\nMenu: A" + kErase + "\x0C",
       Selected("A", "Lanthorn.BBS")},
      {"ClearBeforeMenuClearsBeforeEveryListing", false, true,
       {{"MENUS/Lanthorn.BBS", "A ?\r\nMenu: "}, {"HELP/Lanthorn.HLP", "help\r\n"}}, {},
       {{"Menu: ", "?"}, {enter, "\r"}, {"Menu: ", "a", 2}}, 1,
       kPlainBanner + "\x0C\r\nMenu: ?" + kErase + "\x0C\r\nhelp\r\n \r\n" + enter +
           Erase(enter.size()) + "\x0C\r\nMenu: A" + kErase + "\x0C",
       Selected("A", "Lanthorn.BBS")},
  };
}

class ScriptedCallTest : public MenuE2eTest, public ::testing::WithParamInterface<ScriptedCall> {};

TEST_P(ScriptedCallTest, EveryByteAndTheLog) {
  const ScriptedCall& c = GetParam();
  ASSERT_TRUE(Node(c.colour));
  if (c.clearBeforeMenu) {
    // Starts from the configuration the sample writer made, so that just this flag changes and the
    // directories stay right.
    const std::string bytes = dir_.Read("CONFIGWC.BBS");
    host::ConfigRecord config =
        host::ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    config.SetClearBeforeMenu(true);
    dir_.WriteConfig(config);
  }
  for (const auto& [path, text] : c.files) dir_.Write(path, text);
  Start({.args = c.args, .env = {}});
  for (const Step& step : c.steps) {
    ASSERT_TRUE(step.count == 1 ? door_.WaitFor(step.waitFor)
                                : door_.WaitForCount(step.waitFor, step.count))
        << step.waitFor;
    door_.Send(step.send);
  }
  EXPECT_EQ(door_.Wait(), c.exitCode);
  if (!c.received.empty()) {
    EXPECT_EQ(door_.Received(), c.received);
  }
  EXPECT_EQ(Log(), c.log);
  EXPECT_EQ(door_.Output(), "");
}

INSTANTIATE_TEST_SUITE_P(Calls, ScriptedCallTest, ::testing::ValuesIn(ScriptedCalls()),
                         [](const ::testing::TestParamInfo<ScriptedCall>& testParam) {
                           return std::string(testParam.param.name);
                         });

TEST_F(MenuE2eTest, PagingStopContinueAndNonStop) {
  ASSERT_TRUE(Node(false, 5));  // a page every 3 lines
  dir_.Write("MENUS/Lanthorn.BBS", "A B ?\r\n" + Numbered(1, 8) + "End: ");

  Start();
  ASSERT_TRUE(door_.WaitFor(kPlainMore));
  door_.Send("c");
  ASSERT_TRUE(door_.WaitFor("Line 4"));
  ASSERT_TRUE(door_.WaitFor("Line 6\r\n" + kPlainMore));
  door_.Send("S");
  // Stopping skips the rest of the file, its own prompt "End: " included, so the door builds a
  // prompt from the commands "A B ?": the letters joined by commas, the ? turned into the help
  // hint.
  const std::string prompt = "Valid Commands [A,B] \"?\" for help. ";
  ASSERT_TRUE(door_.WaitFor(prompt));
  door_.Send("q");  // not valid: ignored
  door_.Send("a");
  EXPECT_EQ(door_.Wait(), 1);
  const std::string& got = door_.Received();
  EXPECT_EQ(got.find("Line 7"), std::string::npos);
  // The A directly behind the prompt shows that the ignored q was not echoed.
  const std::string end = prompt + "A" + Erase(prompt.size()) + "\x0C";
  EXPECT_EQ(got.substr(got.size() - end.size()), end);
  // The first page: the empty line and lines 1 to 2 make 3 lines.
  EXPECT_NE(got.find("\r\nLine 1\r\nLine 2\r\nLine 3\r\n" + kPlainMore), std::string::npos);
}

TEST_F(MenuE2eTest, NonStopListsTheRestAndASpaceStopsTheListing) {
  ASSERT_TRUE(Node(false, 5));
  dir_.Write("MENUS/Lanthorn.BBS", "A B\r\n" + Numbered(1, 8) + "End: ");
  Start();
  ASSERT_TRUE(door_.WaitFor(kPlainMore));
  door_.Send("n");
  ASSERT_TRUE(door_.WaitFor("End: "));
  door_.Send("B");
  EXPECT_EQ(door_.Wait(), 2);
  const std::string& got = door_.Received();
  // Equal positions mean a single prompt; the wait for it above rules out that both are npos.
  EXPECT_EQ(got.find(kPlainMore), got.rfind(kPlainMore)) << "one page prompt only";

  // A space typed while the door stands by stops the listing after its
  // first line; the assembled prompt has no help hint without "?".
  Door door;
  ASSERT_TRUE(door.Start(dir_));
  ASSERT_TRUE(door.WaitFor("Please stand by..."));
  door.Send(" ");
  ASSERT_TRUE(door.WaitFor("Valid Commands [A,B]? "));
  door.Send("a");
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(door.Received(), kPlainBanner + "\r\nLine 1\r\nValid Commands [A,B]? A" +
                                 Erase(22) + "\x0C");
}

TEST_F(MenuE2eTest, MissingHelpIsReportedAndTheMenuShownAgain) {
  ASSERT_TRUE(Node(false));
  dir_.Write("MENUS/Lanthorn.BBS", "A Q ?\r\nMenu: ");
  dir_.Remove("HELP/Lanthorn.HLP");
  // The door is run with and without a log, since it adds to one that exists but does not create
  // one; the caller sees the same in both.
  for (bool withLog : {true, false}) {
    if (withLog) {
      dir_.Write("ACTIVITY.LOG", "");
    } else {
      dir_.Remove("ACTIVITY.LOG");
    }
    Door door;
    ASSERT_TRUE(door.Start(dir_));
    ASSERT_TRUE(door.WaitFor("Menu: "));
    door.Send("?");
    ASSERT_TRUE(door.WaitFor("ERROR : Could not locate help file.  Sysop has been notified.\r\n \r\n" +
                             kPlainEnter));
    door.Send("\r");
    ASSERT_TRUE(door.WaitForCount("\r\nMenu: ", 2));
    door.Send("Q");
    EXPECT_EQ(door.Wait(), 17);
    if (withLog) {
      // The caller gets a general message while the log gets the full DOS path; L: is the default
      // drive of NodeDir.
      EXPECT_EQ(Log(), std::string(kLogLine) + "Lanthorn ERROR: Could not find L:\\HELP\\Lanthorn.HLP\r\n" +
                           Selected("Q", "Lanthorn.BBS"));
    } else {
      EXPECT_FALSE(dir_.Exists("ACTIVITY.LOG"));
    }
  }
}

TEST_F(MenuE2eTest, MissingOrEmptyMenuEndsTheCall) {
  ASSERT_TRUE(Node(false));
  Start({.args = {"nosuch"}, .env = {}});
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_EQ(door_.Received(),
            kPlainBanner + "FATAL ERROR : Could not locate menu file.  Sysop has been notified.\r\n");
  EXPECT_EQ(Log(), std::string(kLogLine) + "Lanthorn ERROR: Could not find L:\\MENUS\\nosuch.BBS\r\n");

  dir_.Write("ACTIVITY.LOG", "");
  dir_.Write("MENUS/Lanthorn.BBS", "");
  Door door;
  ASSERT_TRUE(door.Start(dir_));
  EXPECT_EQ(door.Wait(), 0);
  // An empty menu file is found, so the caller gets no error text; that it holds no commands is
  // told in the log alone.
  EXPECT_EQ(door.Received(), kPlainBanner);
  EXPECT_EQ(Log(), std::string(kLogLine) + "Lanthorn ERROR: No valid Commands in Lanthorn.BBS\r\n");
}

TEST_F(MenuE2eTest, MenuOrHelpFileThatIsADeviceIsRefusedLikeAnUnreadableFile) {
  // Linked to /dev/zero, either file would be read for ever. It is there,
  // but opening it fails with access denied: the run-time error's code, and
  // nothing logged.
  constexpr int kAccessDenied = 5;
  ASSERT_TRUE(Node(false));
  dir_.Write("MENUS/Lanthorn.BBS", "A ?\r\nMenu: ");
  dir_.Remove("HELP/Lanthorn.HLP");
  ASSERT_EQ(symlink("/dev/zero", (dir_.Path() + "/HELP/Lanthorn.HLP").c_str()), 0);
  Start();
  ASSERT_TRUE(door_.WaitFor("Menu: "));
  door_.Send("?");
  EXPECT_EQ(door_.Wait(), kAccessDenied);
  EXPECT_EQ(Log(), "");

  dir_.Remove("MENUS/Lanthorn.BBS");
  ASSERT_EQ(symlink("/dev/zero", (dir_.Path() + "/MENUS/Lanthorn.BBS").c_str()), 0);
  Door door;
  ASSERT_TRUE(door.Start(dir_));
  EXPECT_EQ(door.Wait(), kAccessDenied);
  EXPECT_EQ(door.Received(), kPlainBanner);
  EXPECT_EQ(Log(), "");
}

TEST_F(MenuE2eTest, BadMenuBytesAreShownAndNeverHang) {
  ASSERT_TRUE(Node(true));
  // Holds 248 bytes: 4 to 255 without CR, LF, tab and 1Ah, which have a meaning of their own in a
  // DOS text file. That is under the 255 characters a line is cut to, so the run must arrive
  // whole.
  std::string binary;
  for (int b = 4; b < 256; ++b)
    if (b != '\r' && b != '\n' && b != '\t' && b != 0x1A) binary += static_cast<char>(b);
  dir_.Write("MENUS/Lanthorn.SCR", "A\r\n" + binary + "\r\n" + std::string(1000, 'w') +
                                       "\r\n\x1B[99;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;"
                                       "\x1B[\x1B[2\x1B\r\nnext\r\n\x1B[");
  Start();
  ASSERT_TRUE(door_.WaitFor("next\r\n\x1B["));
  door_.Send("a");
  EXPECT_EQ(door_.Wait(), 1);
  const std::string& got = door_.Received();
  EXPECT_NE(got.find(binary), std::string::npos);
  // Of the 1000 characters 255 are sent, then the line end: this check and the next fix the cut
  // from both sides.
  EXPECT_NE(got.find(std::string(255, 'w') + "\r\n"), std::string::npos);
  EXPECT_EQ(got.find(std::string(256, 'w')), std::string::npos);
}

TEST_F(MenuE2eTest, HangUpAndTerminationSignalEndTheCall) {
  ASSERT_TRUE(Node(false));
  dir_.Write("MENUS/Lanthorn.BBS", "A\r\nMenu: ");
  Start();
  ASSERT_TRUE(door_.WaitFor("Menu: "));
  // The closed master reaches the door as a lost carrier; the call ends with 0, which no menu
  // letter gives.
  door_.HangUp();
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_EQ(Log(), std::string(kLogLine) + "Lanthorn : User droped carrier. Returning to BBS.\r\n");

  dir_.Write("ACTIVITY.LOG", "");
  Door door;
  ASSERT_TRUE(door.Start(dir_));
  ASSERT_TRUE(door.WaitFor("Menu: "));
  door.Signal(SIGTERM);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(Log(), std::string(kLogLine) + "Lanthorn : Termination signal received. Returning to BBS.\r\n");
}

}  // namespace
}  // namespace e2e
