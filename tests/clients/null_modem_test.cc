// A null-modem cable made by socat: two PTYs joined, the door on one end as
// its serial device, a plain tty reader on the other as the caller.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"
#include "tools/samplebbs/sample_bbs.h"

namespace clients {
namespace {

// socat running a cable between two PTYs named by links in `dir`.
class NullModem {
 public:
  explicit NullModem(const std::string& dir)
      : doorEnd_(dir + "/door-end"), callerEnd_(dir + "/caller-end") {
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("socat", "socat", "-d", "-d", ("pty,raw,echo=0,link=" + doorEnd_).c_str(),
             ("pty,raw,echo=0,link=" + callerEnd_).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~NullModem() {
    if (caller_ >= 0) close(caller_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Both ends are there, and the caller's end is open.
  bool Ready() {
    struct stat st;
    if (!WaitUntil([&] {
          return stat(doorEnd_.c_str(), &st) == 0 && stat(callerEnd_.c_str(), &st) == 0;
        }))
      return false;
    caller_ = open(callerEnd_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return caller_ >= 0;
  }
  const std::string& DoorEnd() const { return doorEnd_; }

  // Reads the caller's end until `text` has come.
  bool WaitFor(const std::string& text) {
    return WaitUntil([&] {
      pollfd p{caller_, POLLIN, 0};
      char buffer[1024];
      ssize_t n;
      while (poll(&p, 1, 0) > 0 && (n = read(caller_, buffer, sizeof buffer)) > 0)
        received_.append(buffer, static_cast<size_t>(n));
      return received_.find(text) != std::string::npos;
    });
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  const std::string& Received() const { return received_; }

 private:
  std::string doorEnd_, callerEnd_;
  pid_t pid_ = -1;
  int caller_ = -1;
  std::string received_;
};

TEST(NullModemTest, DoorSetsTheLineAndTakesTheCallersKey) {
  if (!HaveTool("socat")) GTEST_SKIP() << "socat is not installed (Debian package socat)";
  if (!HaveTool("stty")) GTEST_SKIP() << "stty is not installed (Debian package coreutils)";
  e2e::NodeDir dir;
  samplebbs::SampleBbsOptions o;
  o.drive = dir.Drive();
  o.local = false;
  o.portSpeed = 2400;
  o.dataBits = 7;  // 7E1 in the drop file
  std::string error;
  ASSERT_TRUE(samplebbs::WriteSampleBbs(dir.Path(), o, &error)) << error;

  NullModem cable(dir.Path());
  ASSERT_TRUE(cable.Ready()) << "socat made no PTY pair";
  // Settings the door must change: what stty shows afterwards is the door's.
  int status = -1;
  RunShell("stty -F " + ShellQuote(cable.DoorEnd()) + " 9600 parodd cstopb", &status);
  ASSERT_EQ(status, 0);
  e2e::Door door;
  e2e::RunOptions run;
  run.wireLine = false;
  run.env = {{"LANTHORN_COM1", cable.DoorEnd()}};
  ASSERT_TRUE(door.Start(dir, run));
  ASSERT_TRUE(cable.WaitFor("Your choice: ")) << cable.Received() << door.Output();
  EXPECT_NE(cable.Received().find("Lanthorn sample menu"), std::string::npos);

  // The door's end of the cable as the door programmed it: 2400 bits per
  // second, even parity, one stop bit. A Linux PTY keeps neither the data
  // bits nor the parity-enable flag (it forces cs8 -parenb), so the seven
  // data bits show in the next step instead.
  std::string settings = RunShell("stty -a -F " + ShellQuote(cable.DoorEnd()));
  EXPECT_NE(settings.find("speed 2400 baud"), std::string::npos) << settings;
  for (const char* flag : {" -parodd", " -cstopb", " clocal", " -hupcl"})
    EXPECT_NE(settings.find(flag), std::string::npos) << flag << " in " << settings;

  // A 7E1 call: the caller's bytes lose their top bit, so E1h is "a".
  cable.Type("\xe1");
  EXPECT_EQ(door.Wait(), 1) << door.Output();
  EXPECT_NE(dir.Read("ACTIVITY.LOG").find("John Smith selected the \"A\" option"),
            std::string::npos)
      << dir.Read("ACTIVITY.LOG");
}

}  // namespace
}  // namespace clients
