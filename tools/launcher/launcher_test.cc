/*
 * Tests how the launcher reads its command line, looks up its files, finds the last activity log
 * line and prepares or starts the door. No socket is opened: descriptor numbers are passed as
 * plain integers, and file tests build a small node directory under /tmp that goes away with its
 * ScratchDir. Tests with a table run one loop over it and put the case's name or input into the
 * failure message. The log tests depend on order: the mark is taken first, the log changed next,
 * and only then is the new line asked for.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/launcher/door_call.h"
#include "tools/launcher/launcher_options.h"
#include "tools/launcher/node_call.h"

namespace launcher {
namespace {

// Puts a program name in front because ParseLauncherArgs reads from argv[1]. The list is a copy,
// so a caller's table stays as it was. No nullptr follows the last argument, so argc is the
// parser's only bound.
bool Parse(std::vector<const char*> args, LauncherOptions* o, std::string* error) {
  args.insert(args.begin(), "lanthorn-launcher");
  return ParseLauncherArgs(static_cast<int>(args.size()), args.data(), o, error);
}

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/launcher-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes, bool executable = false) {
    std::string p = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // chmod and before a test reads or runs it. Binary mode keeps CR LF and 1Ah as given.
    std::ofstream(p, std::ios::binary) << bytes;
    if (executable) chmod(p.c_str(), 0755);
    return p;
  }

 private:
  std::string path_;
};

TEST(LauncherArgsTest, ArgumentsAreRead) {
  LauncherOptions o;
  std::string error;
  // The drive letter is given in lower case and expected as 'L'. The bare "--" ends the launcher's
  // own arguments, so MAIN and x go to the door and are not taken as a second port.
  ASSERT_TRUE(Parse({"--node", "/srv/node1", "--drive", "l", "--calls", "3", "--raw",
                     "--charset", "auto", "4000", "--", "MAIN", "x"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.port, 4000);
  EXPECT_EQ(o.address, "127.0.0.1");
  EXPECT_EQ(o.nodeDir, "/srv/node1");
  EXPECT_EQ(o.drive, 'L');
  EXPECT_EQ(o.calls, 3);
  EXPECT_TRUE(o.raw);
  EXPECT_EQ(o.charset, "auto");
  EXPECT_EQ(o.doorArgs, (std::vector<std::string>{"MAIN", "x"}));
}

TEST(LauncherArgsTest, OnlyLoopbackAddressesAreServed) {
  struct Case {
    const char* address;
    bool served;
  };
  for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.8.9.10", true}, Case{"::1", true},
                        Case{"::ffff:127.0.0.1", true}, Case{"0.0.0.0", false}, Case{"::", false},
                        Case{"192.168.1.5", false}, Case{"::ffff:10.0.0.1", false},
                        Case{"localhost", false}}) {
    LauncherOptions o;
    std::string error;
    EXPECT_EQ(Parse({"--address", c.address, "0"}, &o, &error), c.served) << c.address;
  }
}

TEST(LauncherArgsTest, BadArgumentsAreRefusedWithAReason) {
  // 65536 is one more than uint16_t holds; narrowed without a check it would become 0, which means
  // any free port. "--calls 0" is refused although 0 is the field's default for no limit.
  const std::vector<std::vector<const char*>> cases = {
      {},                      // no port
      {"65536"},               // out of range
      {"40x0"},                // not a number
      {"4000", "4001"},        // two ports
      {"--calls", "0", "4000"},
      {"--drive", "LL", "4000"},
      {"--charset", "latin1", "4000"},
      {"--node"},              // value missing
      {"--bogus", "4000"},
  };
  for (const auto& args : cases) {
    LauncherOptions o;
    std::string error;
    // The case without arguments has no args[0] to print.
    EXPECT_FALSE(Parse(args, &o, &error)) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST(LauncherLookupTest, DoorIsGivenBesideTheLauncherOrTheBuilds) {
  ScratchDir dir;
  std::string beside = dir.Write("lanthorn", "#!/bin/sh\n", true);
  std::string other = dir.Write("other-door", "#!/bin/sh\n", true);
  std::string plain = dir.Write("not-executable", "x");
  // The launcher file itself is never created: only the directory part of this path matters to the
  // look-up.
  std::string self = dir.Path() + "/lanthorn-launcher";
  EXPECT_EQ(FindDoor(other, self, ""), other);
  EXPECT_EQ(FindDoor(plain, self, other), "");  // a given door is not replaced
  // With no door given, the one beside the launcher wins over the fallback; the fallback counts
  // only when that directory has none.
  EXPECT_EQ(FindDoor("", self, other), beside);
  EXPECT_EQ(FindDoor("", "/nowhere/lanthorn-launcher", other), other);
  EXPECT_EQ(FindDoor("", "/nowhere/lanthorn-launcher", "/nowhere/lanthorn"), "");
}

TEST(LauncherLookupTest, LastLogLineSkipsLineEndsAndBlankLines) {
  ScratchDir dir;
  EXPECT_EQ(LastLogLine(dir.Path()), "");
  // The mixed-case name must still be found. The blank line and the 1Ah after the entry are passed
  // over, while the entry's leading spaces are kept.
  dir.Write("Activity.Log", "first\r\n      * Lanthorn : John Smith selected B\r\n\r\n\x1a");
  EXPECT_EQ(LastLogLine(dir.Path()), "      * Lanthorn : John Smith selected B");
}

// Only what a call appended counts: nothing after a call that logged
// nothing, the line written over an end-of-file mark, a log made or
// replaced during the call whole.
TEST(LauncherLookupTest, LineLoggedSinceTheMarkOnly) {
  struct Case {
    const char* name;
    const char* before;    // nullptr: no log
    const char* appended;  // nullptr: the log replaced by `replaced`
    const char* replaced;
    const char* shown;
  };
  const Case cases[] = {
      {"nothing logged", "      * Lanthorn : an earlier call\r\n", "", nullptr, ""},
      {"a line logged", "      * earlier\r\n", "      * Lanthorn : now\r\n", nullptr,
       "      * Lanthorn : now"},
      {"two lines, the last", "", "      * one\r\n      * two\r\n", nullptr, "      * two"},
      {"no log before", nullptr, nullptr, "      * made\r\n", "      * made"},
      {"replaced", "      * old\r\n      * older\r\n", nullptr, "      * new\r\n", "      * new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.before) dir.Write("ACTIVITY.LOG", c.before);
    const logtail::LogMark mark = logtail::MarkLog(dir.Path());
    if (c.appended) {
      std::ofstream(dir.Path() + "/ACTIVITY.LOG", std::ios::binary | std::ios::app) << c.appended;
    } else {
      // With no log before, remove finds nothing and just returns false. In the replaced case the
      // old log has 28 bytes and the new one 13, so reading on from the old length would find
      // nothing.
      std::filesystem::remove(dir.Path() + "/ACTIVITY.LOG");
      dir.Write("activity.log", c.replaced);
    }
    EXPECT_EQ(logtail::LineLoggedSince(dir.Path(), mark), c.shown);
  }
  // An append cuts the log at its end-of-file mark and writes from there.
  ScratchDir dir;
  const std::string earlier = "      * earlier\r\n";
  dir.Write("ACTIVITY.LOG", earlier + "\x1a\x1a");
  const logtail::LogMark mark = logtail::MarkLog(dir.Path());
  // The log has 17 bytes of text and two 1Ah bytes. The mark must be 17, not 19, because the next
  // line starts at byte 17 and would otherwise lose its first two bytes.
  EXPECT_EQ(mark.offset, static_cast<off_t>(earlier.size()));
  std::filesystem::resize_file(dir.Path() + "/ACTIVITY.LOG", earlier.size());
  EXPECT_EQ(logtail::LineLoggedSince(dir.Path(), mark), "");
  std::ofstream(dir.Path() + "/ACTIVITY.LOG", std::ios::binary | std::ios::app) << "      * x\r\n";
  EXPECT_EQ(logtail::LineLoggedSince(dir.Path(), mark), "      * x");
}

// A drop file of a local call, or a local node, is refused with what to
// write instead; a remote call or a node with no files yet is not.
TEST(LauncherLookupTest, LocalCallIsNamedWithItsRemedy) {
  auto callInfo = [](const char* line28) {
    std::string text;
    for (int n = 1; n <= 36; ++n) text += (n == 28 ? std::string(line28) : "x") + "\r\n";
    return text;
  };
  auto config = [](uint8_t port) {
    // ReadNodeCall ignores a record shorter than its full size, so the string is built at full
    // length with only the port and node bytes set.
    std::string bytes(11769, '\0');
    bytes[11626] = static_cast<char>(port);
    bytes[11627] = 3;
    return bytes;
  };
  struct Case {
    const char* name;
    const char* line28;  // nullptr: no CALLINFO.BBS
    int port;            // -1: no CONFIGWC.BBS
    const char* problem;  // "" for none
  };
  const Case cases[] = {
      {"remote", "19200", 1, ""},
      {"local", "LOCAL", 1, "line 28 is \"LOCAL\""},
      {"local, any case", "Local", 1, "in place of LOCAL"},
      {"local node", "19200", 0, "sets serial port 0"},
      {"no files", nullptr, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The odd letter case checks that the file is found whatever the case of its name.
    if (c.line28) dir.Write("callinfo.BBS", callInfo(c.line28));
    if (c.port >= 0) dir.Write("CONFIGWC.BBS", config(static_cast<uint8_t>(c.port)));
    const NodeCall call = ReadNodeCall(dir.Path());
    EXPECT_EQ(call.node, c.port >= 0 ? 3 : -1);
    const std::string problem = LocalCallProblem(call, dir.Path());
    // An empty expectation needs its own branch: find("") succeeds on any string, so the check
    // below would pass even with an unwanted message.
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find("lanthorn-samplebbs " + dir.Path() + " --remote --force"),
                std::string::npos) << problem;
    }
  }
}

TEST(LauncherCallTest, DoorEnvironmentCarriesTheLine) {
  LauncherOptions o;
  o.nodeDir = "/srv/node1";
  o.drive = 'L';
  const char* environ[] = {"PATH=/bin", "LANTHORN_COM1=/dev/ttyS0", "LANTHORN_COM10=x",
                           "LANTHORN_DRIVE_L=/old", "LANTHORN_DRIVE_C=/c", nullptr};
  // Inherited entries keep their order and the launcher's own follow. A variable is replaced by
  // its whole name, so setting LANTHORN_COM1 drops the old one but leaves LANTHORN_COM10.
  EXPECT_EQ(DoorEnvironment(o, 5, environ),
            (std::vector<std::string>{"PATH=/bin", "LANTHORN_COM10=x", "LANTHORN_DRIVE_C=/c",
                                      "LANTHORN_COM1=telnet:5", "LANTHORN_DRIVE_L=/srv/node1"}));
  o.raw = true;
  o.drive = 0;
  std::vector<std::string> raw = DoorEnvironment(o, 7, environ);
  // With no drive and no charset set, nothing is added after the line's entry, so it is the last.
  EXPECT_EQ(raw.back(), "LANTHORN_COM1=fd:7");
  EXPECT_EQ(raw[2], "LANTHORN_DRIVE_L=/old");  // kept without --drive

  const char* withCharset[] = {"LANTHORN_CALLER_CHARSET=cp437", "PATH=/bin", nullptr};
  // An empty charset option leaves the inherited value in place; a set one removes it and adds its
  // own at the end.
  EXPECT_EQ(DoorEnvironment(o, 7, withCharset).front(), "LANTHORN_CALLER_CHARSET=cp437");
  o.charset = "utf-8";
  EXPECT_EQ(DoorEnvironment(o, 7, withCharset),
            (std::vector<std::string>{"PATH=/bin", "LANTHORN_COM1=fd:7",
                                      "LANTHORN_CALLER_CHARSET=utf-8"}));
}

TEST(LauncherCallTest, HeadlessDoorHasNoScreenOfItsOwn) {
  LauncherOptions o;
  const char* argv[] = {"lanthorn-launcher", "--headless", "2323"};
  std::string error;
  ASSERT_TRUE(ParseLauncherArgs(3, argv, &o, &error)) << error;
  EXPECT_TRUE(o.headless);
  const char* environ[] = {"LANTHORN_SCREEN=tty", "PATH=/bin", nullptr};
  // The inherited screen setting must go, not just be followed by a second one.
  EXPECT_EQ(DoorEnvironment(o, 5, environ),
            (std::vector<std::string>{"PATH=/bin", "LANTHORN_SCREEN=none", "LANTHORN_COM1=telnet:5"}));
}

TEST(LauncherCallTest, DoorThatCannotStartIsReported) {
  ScratchDir dir;
  sigset_t mask;
  sigemptyset(&mask);
  LauncherOptions o;
  std::string error;
  o.nodeDir = dir.Path() + "/missing";
  // The program can run, so only the missing directory can make this start fail.
  EXPECT_EQ(StartDoor("/bin/true", o, 0, mask, &error), -1);
  EXPECT_NE(error.find("cannot enter"), std::string::npos) << error;
  o.nodeDir = dir.Path();
  // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
  // The file has the ELF magic and the execute bit, so the failure comes from running it, not from
  // finding it.
  std::string broken = dir.Write("broken", "\x7f" "ELF garbage", true);
  EXPECT_EQ(StartDoor(broken, o, 0, mask, &error), -1);
  EXPECT_NE(error.find("cannot run"), std::string::npos) << error;
}

}  // namespace
}  // namespace launcher
