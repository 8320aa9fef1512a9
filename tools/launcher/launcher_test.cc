/*
 * Checks the launcher's argument parser, its door and log lookups, and the start of a door by
 * calling each function directly, with no listening socket and no telnet client. Parse gives the
 * parser the same argument layout that main would. Tests that need files make them in a
 * ScratchDir, which lasts as long as the test body. The environment tests pass their own variable
 * lists, so the variables of the shell running the tests do not affect them.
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

namespace launcher {
namespace {

bool Parse(std::vector<const char*> args, LauncherOptions* o, std::string* error) {
  // The vector is taken by value so that a program name can go into slot 0 without touching the
  // caller's list. No null pointer follows the last argument, so the parser has to go by the
  // count.
  args.insert(args.begin(), "lanthorn-launcher");
  return ParseLauncherArgs(static_cast<int>(args.size()), args.data(), o, error);
}

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/launcher-test-XXXXXX";
    // mkdtemp fills in the X's in place, which is why the pattern is a local array and not a
    // pointer to a literal.
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes, bool executable = false) {
    std::string p = path_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode changes or a test tries to run the file.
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
  // Covers two conversions as well as plain reading: drive "l" is stored as 'L', and what follows
  // "--" goes to the door instead of being taken as a second port.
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
  // The whole 127 block counts as loopback, and a mapped IPv4 address is judged by the address
  // inside it. The wildcards are refused because they would listen on every interface, and
  // "localhost" because it is a name, not a numeric address.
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
    // Fresh for each case, so a message left by one case cannot satisfy the check on the next.
    LauncherOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, &o, &error)) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST(LauncherLookupTest, DoorIsGivenBesideTheLauncherOrTheBuilds) {
  ScratchDir dir;
  std::string beside = dir.Write("lanthorn", "#!/bin/sh\n", true);
  std::string other = dir.Write("other-door", "#!/bin/sh\n", true);
  std::string plain = dir.Write("not-executable", "x");
  // No file is written under this name: the lookup needs only its directory part.
  std::string self = dir.Path() + "/lanthorn-launcher";
  EXPECT_EQ(FindDoor(other, self, ""), other);
  EXPECT_EQ(FindDoor(plain, self, other), "");  // a given door is not replaced
  // With no door given, the one beside the launcher wins over the build's. The build's door is
  // used only when there is none beside, and it too must exist.
  EXPECT_EQ(FindDoor("", self, other), beside);
  EXPECT_EQ(FindDoor("", "/nowhere/lanthorn-launcher", other), other);
  EXPECT_EQ(FindDoor("", "/nowhere/lanthorn-launcher", "/nowhere/lanthorn"), "");
}

TEST(LauncherLookupTest, LastLogLineSkipsLineEndsAndBlankLines) {
  ScratchDir dir;
  EXPECT_EQ(LastLogLine(dir.Path()), "");
  // The name is in mixed case, and the entry is followed by a blank line and a 0x1A end mark,
  // neither of which may be returned. The entry's leading spaces stay.
  dir.Write("Activity.Log", "first\r\n      * Lanthorn : John Smith selected B\r\n\r\n\x1a");
  EXPECT_EQ(LastLogLine(dir.Path()), "      * Lanthorn : John Smith selected B");
}

TEST(LauncherCallTest, DoorEnvironmentCarriesTheLine) {
  LauncherOptions o;
  o.nodeDir = "/srv/node1";
  o.drive = 'L';
  const char* environ[] = {"PATH=/bin", "LANTHORN_COM1=/dev/ttyS0", "LANTHORN_COM10=x",
                           "LANTHORN_DRIVE_L=/old", "LANTHORN_DRIVE_C=/c", nullptr};
  // Inherited variables come first in their old order, then the ones set for the call.
  // LANTHORN_COM10 must survive, so a match on LANTHORN_COM1 has to cover the whole name and not
  // just its start.
  EXPECT_EQ(DoorEnvironment(o, 5, environ),
            (std::vector<std::string>{"PATH=/bin", "LANTHORN_COM10=x", "LANTHORN_DRIVE_C=/c",
                                      "LANTHORN_COM1=telnet:5", "LANTHORN_DRIVE_L=/srv/node1"}));
  o.raw = true;
  o.drive = 0;
  std::vector<std::string> raw = DoorEnvironment(o, 7, environ);
  EXPECT_EQ(raw.back(), "LANTHORN_COM1=fd:7");
  // Index 2 because LANTHORN_COM1 was dropped, leaving PATH, LANTHORN_COM10 and then this one.
  EXPECT_EQ(raw[2], "LANTHORN_DRIVE_L=/old");  // kept without --drive

  const char* withCharset[] = {"LANTHORN_CALLER_CHARSET=cp437", "PATH=/bin", nullptr};
  EXPECT_EQ(DoorEnvironment(o, 7, withCharset).front(), "LANTHORN_CALLER_CHARSET=cp437");
  o.charset = "utf-8";
  // Once a charset is chosen the inherited value is removed, not merely followed by a second one.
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
  EXPECT_EQ(DoorEnvironment(o, 5, environ),
            (std::vector<std::string>{"PATH=/bin", "LANTHORN_SCREEN=none", "LANTHORN_COM1=telnet:5"}));
}

TEST(LauncherCallTest, DoorThatCannotStartIsReported) {
  ScratchDir dir;
  sigset_t mask;
  // The mask is the one the door is to run with. The launcher passes the mask it had before
  // blocking its own signals; here nothing is blocked.
  sigemptyset(&mask);
  LauncherOptions o;
  std::string error;
  o.nodeDir = dir.Path() + "/missing";
  EXPECT_EQ(StartDoor("/bin/true", o, 0, mask, &error), -1);
  EXPECT_NE(error.find("cannot enter"), std::string::npos) << error;
  o.nodeDir = dir.Path();
  // The literal is split because a hex escape takes in every hex digit after it, and the E would
  // become part of it. The file is executable, so the failure comes from its content.
  std::string broken = dir.Write("broken", "\x7f" "ELF garbage", true);
  EXPECT_EQ(StartDoor(broken, o, 0, mask, &error), -1);
  EXPECT_NE(error.find("cannot run"), std::string::npos) << error;
}

}  // namespace
}  // namespace launcher
