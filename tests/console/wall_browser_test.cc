// The web wall in a real browser: three headless doors on PTY callers,
// lanthorn-console --web, and Debian's Chromium driven by playwright-core
// (installed into the build tree by npm at test time; the test skips when
// Chromium, node or the npm registry is not to be had).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/console_protocol.h"
#include "platform/dos/cp437.h"
#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"
#include "tools/console/console_link.h"
#include "tools/samplebbs/sample_bbs.h"

namespace {

using clients::RunShell;
using clients::ShellQuote;
using clients::WaitUntil;

constexpr const char* kPrompt = "Your choice:";
constexpr int kLineTimeoutMs = 30000;

// A program with its standard input and output on pipes; killed at the end.
class Child {
 public:
  ~Child() { Stop(); }
  bool Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    return pid_ > 0;
  }
  void WriteLine(const std::string& line) {
    std::string l = line + "\n";
    if (write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) ADD_FAILURE() << "child gone";
  }
  // The next line, without its newline; false at the end or the time-out.
  bool ReadLine(std::string* line, int timeoutMs = kLineTimeoutMs) {
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        *line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) != 1) return false;
      char chunk[65536];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Sends a command and reads lines up to one starting with `last`.
  std::vector<std::string> Ask(const std::string& command, const std::string& last) {
    WriteLine(command);
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(&line)) {
      lines.push_back(line);
      if (line.rfind(last, 0) == 0 || line.rfind("ERROR", 0) == 0) break;
    }
    return lines;
  }
  void Stop() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) poll(nullptr, 0, 25);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
    pid_ = -1;
  }
  void Terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

// Installs playwright-core into the test's own folder once; "" when ready.
std::string EnsurePlaywright() {
  return testterm::NpmInstallOnce(LANTHORN_PLAYWRIGHT_DIR, "playwright-core");
}

// The VGA palette the wall's page must show, as hex rgb.
const char* const kPalette[16] = {"000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa",
                                  "aa5500", "aaaaaa", "555555", "5555ff", "55ff55", "55ffff",
                                  "ff5555", "ff55ff", "ffff55", "ffffff"};

struct Tile {
  std::string cursor, title;
  std::vector<std::string> rows, colours;
};

std::map<int, Tile> ParseDump(const std::vector<std::string>& lines) {
  std::map<int, Tile> tiles;
  Tile* current = nullptr;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "TILE") {
      int node;
      fields >> node;
      current = &tiles[node];
      fields >> current->cursor;
      std::getline(fields, current->title);
      if (!current->title.empty()) current->title.erase(0, 1);
    } else if (current != nullptr && (kind == "ROW" || kind == "COLOURS")) {
      size_t second = line.find(' ', line.find(' ') + 1);
      std::string rest = second == std::string::npos ? "" : line.substr(second + 1);
      (kind == "ROW" ? current->rows : current->colours).push_back(rest);
    }
  }
  return tiles;
}

// A door's screen as the page must show it; "" when it matches.
std::string Mismatch(const platform::TextScreen& s, const Tile& t) {
  if (t.rows.size() != 25 || t.colours.size() != 25) return "not 25 rows";
  std::string cursor = std::to_string(s.CursorColumn()) + "," + std::to_string(s.CursorRow());
  if (t.cursor != cursor) return "cursor " + t.cursor + " for " + cursor;
  for (int r = 1; r <= 25; ++r) {
    std::string text, colours;
    for (int c = 1; c <= 80; ++c) {
      text += platform::Cp437Utf8(s.CharAt(r, c));
      uint8_t a = s.AttrAt(r, c);
      colours += std::string(c > 1 ? " " : "") + kPalette[a & 15] + ":" + kPalette[(a >> 4) & 7];
    }
    if (t.rows[r - 1] != text) return "row " + std::to_string(r) + ": '" + t.rows[r - 1] + "' for '" + text + "'";
    if (t.colours[r - 1] != colours) return "colours of row " + std::to_string(r) + ": " + t.colours[r - 1];
  }
  return "";
}

// The numbers after `tag` on a reply line.
std::vector<double> Numbers(const std::string& line, const std::string& tag) {
  std::vector<double> out;
  if (line.rfind(tag + " ", 0) != 0) return out;
  std::istringstream fields(line.substr(tag.size()));
  for (double v; fields >> v;) out.push_back(v);
  return out;
}

class WallBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"chromium", "node", "npm"})
      if (!clients::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (tools/setup.sh)";
    std::string problem = EnsurePlaywright();
    if (!problem.empty()) GTEST_SKIP() << problem;
    consoleDir_ = nodes_[0].Path() + "/console";
  }

  // Node `number`'s directory with its own caller, and its door started.
  void StartDoor(int index) {
    samplebbs::SampleBbsOptions o;
    o.drive = nodes_[index].Drive();
    o.local = false;
    o.colour = true;
    o.comPort = 1;
    o.nodeNumber = static_cast<uint8_t>(index + 1);
    samplebbs::SampleUser caller;
    caller.name = "Caller Of Node" + std::to_string(index + 1);
    caller.nameLine = "Testing the wall";
    caller.phone = "555-010" + std::to_string(index);
    o.extraUsers = {caller};
    o.callerName = caller.name;
    std::string error;
    ASSERT_TRUE(samplebbs::WriteSampleBbs(nodes_[index].Path(), o, &error)) << error;
    e2e::RunOptions options;
    options.env["LANTHORN_CONSOLE_DIR"] = consoleDir_;
    ASSERT_TRUE(doors_[index].Start(nodes_[index], options));
    ASSERT_TRUE(doors_[index].WaitFor(kPrompt));
    struct stat st;
    std::string socket = consoleDir_ + "/node" + std::to_string(index + 1) + ".sock";
    ASSERT_TRUE(WaitUntil([&] { return lstat(socket.c_str(), &st) == 0; }));
  }

  // The wall, and its URL from its first line.
  void StartWall(Child* wall, std::string* url, bool keys) {
    std::vector<std::string> args = {"env", "LANTHORN_CONSOLE_DIR=" + consoleDir_, LANTHORN_CONSOLE_PROGRAM,
                                     "--web", "127.0.0.1:0"};
    if (keys) args.push_back("--web-keys");
    ASSERT_TRUE(wall->Start(args));
    std::string line;
    ASSERT_TRUE(wall->ReadLine(&line));
    size_t at = line.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << line;
    *url = line.substr(at);
    ASSERT_NE(url->find("/?token="), std::string::npos);
  }

  // Each node's current screen, as a console client of its own sees it.
  bool DoorScreen(int node, platform::TextScreen* screen) {
    console_tool::ConsoleLink link;
    std::string why;
    platform::ConsoleDir dir;
    if (!dir.Open(consoleDir_, platform::ConsoleDirRole::kClient, &why) ||
        !link.Open(dir, node, platform::ConsoleMode::kWatch, &why))
      return false;
    platform::ConsoleMessage m;
    bool got = false;
    WaitUntil([&] {
      link.Receive();
      while (link.Next(&m))
        if (m.type == platform::ConsoleMessageType::kScreen) got = platform::DecodeScreen(m.payload, screen);
      return got;
    });
    return got;
  }

  // The page's tiles match the doors' screens (they may change meanwhile:
  // asked again until they agree).
  void ExpectTilesMatch(Child* browser, const std::vector<int>& nodes) {
    std::string last;
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::map<int, Tile> tiles = ParseDump(browser->Ask("dump", "END"));
      last.clear();
      if (tiles.size() != nodes.size()) last = std::to_string(tiles.size()) + " tiles";
      for (int node : nodes) {
        platform::TextScreen screen;
        if (!last.empty()) break;
        if (tiles.count(node) == 0) {
          last = "no tile for node " + std::to_string(node);
        } else if (!DoorScreen(node, &screen)) {
          last = "node " + std::to_string(node) + " did not answer";
        } else {
          last = Mismatch(screen, tiles[node]);
          if (last.empty() && tiles[node].title != "Node " + std::to_string(node) + " \u00b7 Caller Of Node" +
                                                       std::to_string(node))
            last = "title " + tiles[node].title;
          if (!last.empty()) last = "node " + std::to_string(node) + ": " + last;
        }
      }
      if (last.empty()) return;
      poll(nullptr, 0, 100);
    }
    ADD_FAILURE() << last;
  }

  e2e::NodeDir nodes_[3];
  e2e::Door doors_[3];
  std::string consoleDir_;
};

TEST_F(WallBrowserTest, ThreeDoorsOnOnePageLiveWithTheirEndsAndAKeyFromThePage) {
  for (int i = 0; i < 3; ++i) StartDoor(i);
  Child wall;
  std::string url;
  StartWall(&wall, &url, true);

  Child browser;
  ASSERT_TRUE(browser.Start({"node", LANTHORN_WALL_SCRIPT, LANTHORN_PLAYWRIGHT_DIR}));
  std::string base = url.substr(0, url.find("?token="));
  EXPECT_EQ(browser.Ask("refused " + base, "STATUS").back(), "STATUS 403");
  EXPECT_EQ(browser.Ask("refused " + base + "wall.js?token=0", "STATUS").back(), "STATUS 403");
  ASSERT_EQ(browser.Ask("open " + url, "OPEN").back(), "OPEN");
  ASSERT_EQ(browser.Ask("tiles 3", "TILES").back(), "TILES 3");
  ExpectTilesMatch(&browser, {1, 2, 3});
  std::map<int, Tile> tiles = ParseDump(browser.Ask("dump", "END"));
  ASSERT_EQ(tiles.size(), 3u);
  std::string all;
  for (const std::string& row : tiles[1].rows) all += row + "\n";
  EXPECT_NE(all.find("Lanthorn sample menu"), std::string::npos) << all;
  EXPECT_NE(tiles[1].rows[23].find("Caller Of Node1"), std::string::npos) << tiles[1].rows[23];
  EXPECT_NE(tiles[1].rows[24].find("Time Left:"), std::string::npos) << tiles[1].rows[24];

  // At 1400 x 900 the three tiles fill the window, all in view, at a
  // legible size; an enlarged one fills it too, its grid its frame.
  std::vector<double> layout = Numbers(browser.Ask("layout", "LAYOUT").back(), "LAYOUT");
  ASSERT_EQ(layout.size(), 6u);
  EXPECT_GE(layout[0], 12.0) << "text size";
  EXPECT_GE(layout[1], 600.0) << "tile width";
  EXPECT_LE(layout[2], layout[4]) << "right edge";
  EXPECT_LE(layout[3], layout[5]) << "bottom edge";
  std::vector<double> large = Numbers(browser.Ask("large 1", "LARGE").back(), "LARGE");
  ASSERT_EQ(large.size(), 8u);
  EXPECT_GE(large[0], 24.0) << "enlarged text size";
  for (int gap = 1; gap <= 3; ++gap) EXPECT_LE(std::abs(large[gap]), 1.0) << "gap " << gap;
  EXPECT_GE(large[4], 0.0);
  EXPECT_GE(large[5], 0.0);
  EXPECT_LE(large[6], layout[4]);
  EXPECT_LE(large[7], layout[5]);
  EXPECT_GE(large[6] - large[4], 0.95 * layout[4]) << "enlarged width";
  // Blink as a PC shows it: the character comes and goes over a background
  // that stays; the cursor's underline blinks, its character stays.
  EXPECT_EQ(browser.Ask("blink", "BLINK").back(),
            "BLINK rgb(255,255,85)/rgb(0,0,170)/rgb(255,255,85) rgba(0,0,0,0)/rgb(0,0,170)/rgba(0,0,0,0) "
            "rgb(170,170,170)/rgb(0,0,0)/rgb(170,170,170) rgb(170,170,170)/rgb(0,0,0)/rgba(0,0,0,0)");

  // Node 3's caller leaves: its tile goes.
  doors_[2].Send("q");
  EXPECT_EQ(doors_[2].Wait(), 17);
  ASSERT_EQ(browser.Ask("tiles 2", "TILES").back(), "TILES 2");
  ExpectTilesMatch(&browser, {1, 2});

  // A key typed on node 2's enlarged tile chooses the caller's menu letter.
  ASSERT_EQ(browser.Ask("key 2 b", "KEYED").back(), "KEYED");
  EXPECT_EQ(doors_[1].Wait(), 2);
  EXPECT_NE(nodes_[1].Read("ACTIVITY.LOG").find("Caller Of Node2 selected the \"B\" option"),
            std::string::npos)
      << nodes_[1].Read("ACTIVITY.LOG");
  ASSERT_EQ(browser.Ask("tiles 1", "TILES").back(), "TILES 1");

  // A second wall, watching only: keys from its own page are refused and
  // the door goes on.
  Child watchWall;
  std::string watchUrl;
  StartWall(&watchWall, &watchUrl, false);
  ASSERT_EQ(browser.Ask("open " + watchUrl, "OPEN").back(), "OPEN");
  ASSERT_EQ(browser.Ask("tiles 1", "TILES").back(), "TILES 1");
  EXPECT_EQ(browser.Ask("post 1 q", "STATUS").back(), "STATUS 403");
  ASSERT_EQ(browser.Ask("key 1 q", "KEYED").back(), "KEYED");
  doors_[0].Send("a");
  EXPECT_EQ(doors_[0].Wait(), 1);  // the caller's key, not the page's
  ASSERT_EQ(browser.Ask("tiles 0", "TILES").back(), "TILES 0");
  browser.WriteLine("quit");
  browser.Stop();
  wall.Terminate();
  watchWall.Terminate();
}

}  // namespace
