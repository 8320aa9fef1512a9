// The headless xterm.js terminal as a colour caller's screen: it is fed the
// bytes the door sent (code page 437 shown as a PC-minded client shows it)
// and its rendered screen must carry the menu's text in the menu's colours.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/cp437.h"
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
  std::string dir = LANTHORN_XTERM_DIR;
  struct stat st;
  if (stat((dir + "/node_modules/@xterm/headless/package.json").c_str(), &st) == 0) return "";
  int status = -1;
  std::string out = RunCommand("mkdir -p " + Quote(dir) + " && npm install --no-audit --no-fund --prefix " +
                            Quote(dir) + " @xterm/headless",
                        &status, true);
  return status == 0 ? "" : "npm could not install @xterm/headless: " + out;
}

// Bytes as a code page 437 terminal draws them, in UTF-8; control bytes
// and escape sequences pass unchanged.
std::string AsCp437Client(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    out += b < 0x80 ? std::string(1, c) : platform::Cp437Utf8(b);
  }
  return out;
}

TEST(XtermRenderTest, ColourMenuShowsItsTextInItsColours) {
  if (!HaveTool("node")) GTEST_SKIP() << "node is not installed (Debian package nodejs)";
  if (!HaveTool("npm")) GTEST_SKIP() << "npm is not installed (Debian package npm)";
  std::string problem = EnsureXterm();
  if (!problem.empty()) GTEST_SKIP() << problem;

  e2e::NodeDir dir;
  ASSERT_TRUE(dir.WriteSampleNode(/*local=*/false, /*colour=*/true));
  e2e::Door door;
  ASSERT_TRUE(door.Start(dir));
  ASSERT_TRUE(door.WaitFor("Your choice: \x1b[0m")) << door.Received();
  std::string screenBytes = door.Received();
  door.Send("q");
  EXPECT_EQ(door.Wait(), 17);

  std::string bytesFile = dir.Path() + ".caller";
  std::ofstream(bytesFile, std::ios::binary) << AsCp437Client(screenBytes);
  const char* probes[] = {"\u2554\u2550\u2550", "Lanthorn sample menu", "Message areas",
                          "File areas", "Quit to the BBS", "Your choice"};
  std::string command = "node " + Quote(LANTHORN_RENDER_SCRIPT) + " " + Quote(LANTHORN_XTERM_DIR) +
                        " " + Quote(bytesFile) + " 80 25";
  for (const char* p : probes) command += " " + Quote(p);
  int status = -1;
  std::string report = RunCommand(command, &status, true);
  std::remove(bytesFile.c_str());
  ASSERT_EQ(status, 0) << report;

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

}  // namespace
}  // namespace clients
