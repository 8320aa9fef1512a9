// The headless xterm.js terminal as a colour caller's screen: it is fed the
// bytes the door sent (code page 437 shown as a PC-minded client shows it)
// and its rendered screen must carry the menu's text in the menu's colours.
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"

namespace clients {
namespace {

constexpr int kDefaultColour = -1;

// The attributes of a probe's first cell.
struct Cell {
  int row = -1;
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
};

// Installs @xterm/headless into the test's own folder once; "" when ready.
std::string EnsureXterm() {
  return testterm::NpmInstallOnce(LANTHORN_XTERM_DIR, "@xterm/headless");
}

// Bytes as a PC-ANSI terminal draws them, for xterm.js: the glyphs in
// UTF-8, and a clear (ESC[2J) that also homes the cursor as ANSI.SYS does.
std::string AsCp437Client(const std::string& bytes) { return e2e::ForUtf8Terminal(bytes); }

// A colour call to the sample menu with LANTHORN_CALLER_CHARSET as given
// (nullptr: unset), left with Q: what the caller received.
std::string ColourCall(const char* charset) {
  e2e::NodeDir dir;
  EXPECT_TRUE(dir.WriteSampleNode(/*local=*/false, /*colour=*/true));
  e2e::RunOptions options;
  if (charset != nullptr) options.env["LANTHORN_CALLER_CHARSET"] = charset;
  e2e::Door door;
  EXPECT_TRUE(door.Start(dir, options));
  EXPECT_TRUE(door.WaitFor("Your choice: \x1b[0m")) << door.Received();
  std::string received = door.Received();
  door.Send("q");
  EXPECT_EQ(door.Wait(), 17);
  return received;
}

// xterm.js's report of the screen for `terminalBytes` (UTF-8), with the
// probes' first cells; empty with a failure when node failed.
std::string Render(const std::string& terminalBytes, const std::vector<std::string>& probes) {
  std::string bytesFile = testing::TempDir() + "lanthorn-xterm-" + std::to_string(getpid()) +
                          ".caller";
  std::ofstream(bytesFile, std::ios::binary) << terminalBytes;
  std::string command = "node " + ShellQuote(LANTHORN_RENDER_SCRIPT) + " " +
                        ShellQuote(LANTHORN_XTERM_DIR) + " " + ShellQuote(bytesFile) + " 80 25";
  for (const std::string& p : probes) command += " " + ShellQuote(p);
  int status = -1;
  std::string report = RunShell(command, &status, true);
  std::remove(bytesFile.c_str());
  EXPECT_EQ(status, 0) << report;
  return status == 0 ? report : "";
}

const std::vector<std::string> kProbes = {"\u2554\u2550\u2550", "Lanthorn sample menu",
                                          "Message areas", "File areas", "Quit to the BBS",
                                          "Your choice"};

TEST(XtermRenderTest, ColourMenuShowsItsTextInItsColours) {
  if (!HaveTool("node")) GTEST_SKIP() << "node is not installed (Debian package nodejs)";
  if (!HaveTool("npm")) GTEST_SKIP() << "npm is not installed (Debian package npm)";
  std::string problem = EnsureXterm();
  if (!problem.empty()) GTEST_SKIP() << problem;

  std::string report = Render(AsCp437Client(ColourCall(nullptr)), kProbes);
  ASSERT_NE(report, "");

  std::map<std::string, Cell> cells;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("PROBE ", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    std::string text, row, col, fg, bg, bold;
    std::getline(fields, text, '|');
    std::getline(fields, row, '|');
    std::getline(fields, col, '|');
    std::getline(fields, fg, '|');
    std::getline(fields, bg, '|');
    std::getline(fields, bold, '|');
    cells[text] = {std::stoi(row), std::stoi(fg), std::stoi(bg), bold == "1"};
  }
  struct Expected {
    const char* text;
    int fg, bg;
    bool bold;
  };
  // The menu file: ESC[1;33;44m box, ESC[1;37m title, 32/36/31 items, a
  // bright white prompt.
  const Expected expected[] = {
      {"\u2554\u2550\u2550", 3, 4, true},     {"Lanthorn sample menu", 7, 4, true},
      {"Message areas", 2, kDefaultColour, false}, {"File areas", 6, kDefaultColour, false},
      {"Quit to the BBS", 1, kDefaultColour, false}, {"Your choice", 7, kDefaultColour, true},
  };
  int lastRow = -1;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.text);
    ASSERT_TRUE(cells.count(e.text)) << report;
    const Cell& c = cells[e.text];
    EXPECT_EQ(c.fg, e.fg) << report;
    EXPECT_EQ(c.bg, e.bg) << report;
    EXPECT_EQ(c.bold, e.bold) << report;
    EXPECT_GT(c.row, lastRow) << report;  // in the menu's order, top to bottom
    lastRow = c.row;
  }
}

TEST(XtermRenderTest, Utf8CallShowsWhatAPcAnsiTerminalShowsOfTheCp437Call) {
  if (!HaveTool("node")) GTEST_SKIP() << "node is not installed (Debian package nodejs)";
  if (!HaveTool("npm")) GTEST_SKIP() << "npm is not installed (Debian package npm)";
  std::string problem = EnsureXterm();
  if (!problem.empty()) GTEST_SKIP() << problem;

  // The UTF-8 call's bytes go to xterm.js as they are.
  const std::string utf8 = Render(ColourCall("utf-8"), kProbes);
  const std::string cp437 = Render(AsCp437Client(ColourCall(nullptr)), kProbes);
  ASSERT_NE(utf8, "");
  EXPECT_NE(utf8.find("PROBE \u2554\u2550\u2550|0|0|"), std::string::npos) << utf8;
  EXPECT_EQ(utf8, cp437);  // every row's glyphs and the probes' colours
}

}  // namespace
}  // namespace clients
