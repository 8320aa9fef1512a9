/*
 * Runs TextFile on real files in a TempDir: reading by line and by character, ending on a signal
 * between blocks, appending, and error results. Where DOS calls must be counted or made to fail, a
 * FaultyDos is installed before the file is opened, since TextFile reaches the files through
 * whatever services are current.
 */
#include "platform/dos/text_file.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/process/exit.h"
#include "platform/dos/fake_dos.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"

namespace platform {
namespace {

// Eof is asked before each ReadLine because ReadLine at the end of the text also returns kDosOk,
// with an empty line. Without that order "one\r\ntwo\r\n" would give a third, empty line.
std::vector<std::string> ReadAllLines(const std::string& name, size_t limit = 255) {
  TextFile f;
  std::vector<std::string> lines;
  EXPECT_EQ(f.Reset(name), kDosOk);
  std::string line;
  while (!f.Eof()) {
    EXPECT_EQ(f.ReadLine(&line, limit), kDosOk);
    lines.push_back(line);
  }
  EXPECT_EQ(f.Close(), kDosOk);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextFileTest, ReadsLinesAsPascalDoes) {
  TempDir dir;
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},                 // lone LF; last line without an end
      {"one\rtwo\r\n\r\n", {"one", "two", ""}},
      {"text\x1A" "after\r\n", {"text"}},           // Ctrl-Z ends the text
      {"\x1A", {}},
      {"", {}},
      {"a\r\n" + std::string(600, 'x') + "\r\nb", {"a", std::string(255, 'x'), "b"}},
  };
  for (const Case& c : cases) {
    dir.WriteFile("T.TXT", c.bytes);
    // The file is written as T.TXT but opened as t.txt, so each case also relies on names matching
    // without regard to case.
    EXPECT_EQ(ReadAllLines("t.txt"), c.lines) << c.bytes.substr(0, 20);
  }
  dir.WriteFile("T.TXT", "abcdef\r\nxy\r\n");
  // The limit drops "def" but the line is still consumed to its end, so "xy" comes next rather
  // than the remainder.
  EXPECT_EQ(ReadAllLines("T.TXT", 3), (Lines{"abc", "xy"}));
}

TEST(TextFileTest, ReadsThroughABufferNotByteByByte) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line of some length\r\n";  // 2100 bytes
  dir.WriteFile("T.TXT", text);
  FaultyDos dos;
  DosServices* saved = SetDos(&dos);
  EXPECT_EQ(ReadAllLines("T.TXT").size(), 100u);
  // 2100 bytes in blocks of 512 take five reads, and a sixth returns nothing and marks the end.
  EXPECT_LE(dos.Calls(DosOp::kRead), 6);
  SetDos(saved);
}

// DOS services whose n-th read is followed by a SIGTERM, as if the BBS sent
// it while the file was being read.
class SignalOnReadDos : public FaultyDos {
 public:
  explicit SignalOnReadDos(int nth) : nth_(nth) {}
  DosError Read(DosHandle h, void* buffer, uint16_t count, uint16_t* read) override {
    DosError e = FaultyDos::Read(h, buffer, count, read);
    // raise returns only after a handler has run, so the signal is already pending when this block
    // reaches the caller.
    if (Calls(DosOp::kRead) == nth_) raise(SIGTERM);
    return e;
  }

 private:
  int nth_;
};

TEST(TextFileTest, PendingTerminationEndsTheReadOfALongLine) {
  TempDir dir;
  dir.WriteFile("LONG.BBS", std::string(64 * 1024, 'x') + "\r\nnext\r\n");  // 128 blocks
  // The signal comes with the third block. Fill checks for it before asking for a fourth, so the
  // count stays at 3. `dos` is declared before `machine` and therefore outlives it.
  SignalOnReadDos dos(3);
  TestMachine machine;
  machine.AddReset(ResetTerminationForTest);
  InstallTerminationSignals();
  machine.Replace<DosServices*>(SetDos, &dos);
  TextFile f;
  ASSERT_EQ(f.Reset("LONG.BBS"), kDosOk);
  std::string line;
  // -1 can't be mistaken for the expected exit code 0 if nothing is thrown.
  int code = -1;
  try {
    f.ReadLine(&line, 80);
  } catch (const HaltedForTest& h) {
    code = h.code;
  }
  EXPECT_EQ(code, 0) << "the program ends in order";
  EXPECT_EQ(dos.Calls(DosOp::kRead), 3) << "the next block after the signal is not read";
  f.Close();
  // Signal handlers belong to the whole process, so the defaults are put back for the tests that
  // follow.
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

TEST(TextFileTest, ReadCharGivesLineEndsAndCtrlZAtTheEnd) {
  TempDir dir;
  dir.WriteFile("T.TXT", "a\r\n");
  TextFile f;
  ASSERT_EQ(f.Reset("T.TXT"), kDosOk);
  std::string got;
  char c;
  // The fourth call is past the three bytes of the file: it gives 1Ah with kDosOk and doesn't
  // advance.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(f.ReadChar(&c), kDosOk);
    got += c;
  }
  EXPECT_EQ(got, "a\r\n\x1A");
  EXPECT_TRUE(f.Eof());
}

TEST(TextFileTest, AppendCutsAtAnEndMarkAndNeverCreates) {
  TempDir dir;
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"old\r\n", "old\r\nnew\r\n"},
      {"old\r\n\x1A", "old\r\nnew\r\n"},
      {"old\x1A\x1Ajunk", "oldnew\r\n"},
      {"", "new\r\n"},
      // A mark more than 128 bytes before the end stays.
      {"a\x1A" + std::string(200, 'b'), "a\x1A" + std::string(200, 'b') + "new\r\n"},
      {std::string(300, 'c') + "\x1A", std::string(300, 'c') + "new\r\n"},
  };
  // Append searches the last 128 bytes only. With 202 bytes the search starts at offset 74 and
  // misses the mark at 1; with 301 it starts at 173, finds the mark at 300 and cuts there. Of two
  // marks the first decides, so "junk" goes as well.
  for (const Case& c : cases) {
    dir.WriteFile("LOG.TXT", c.before);
    TextFile f;
    ASSERT_EQ(f.Append("log.txt"), kDosOk);
    EXPECT_EQ(f.WriteLine("new"), kDosOk);
    EXPECT_EQ(f.Close(), kDosOk);
    EXPECT_EQ(dir.ReadFile("LOG.TXT"), c.after);
  }
  TextFile f;
  EXPECT_EQ(f.Append("NONE.LOG"), kDosFileNotFound);
  EXPECT_FALSE(dir.Exists("NONE.LOG"));
  EXPECT_FALSE(f.IsOpen());
}

TEST(TextFileTest, ErrorsComeBackAsDosNumbers) {
  TempDir dir;
  dir.WriteFile("T.TXT", "line\r\n");
  FaultyDos dos;
  DosServices* saved = SetDos(&dos);
  TextFile f;
  std::string unused;
  EXPECT_EQ(f.ReadLine(&unused), kDosInvalidHandle);  // not open
  dos.FailNth(DosOp::kOpen, 1, kDosAccessDenied);
  EXPECT_EQ(f.Reset("T.TXT"), kDosAccessDenied);
  ASSERT_EQ(f.Reset("T.TXT"), kDosOk);
  dos.FailNth(DosOp::kRead, 1, kDosReadFault);
  std::string line;
  EXPECT_EQ(f.ReadLine(&line), kDosReadFault);
  EXPECT_EQ(f.Close(), kDosOk);

  ASSERT_EQ(f.Append("T.TXT"), kDosOk);
  EXPECT_EQ(f.Write("more"), kDosOk);
  // T.TXT holds no 1Ah, so Append made no cutting write, and Write only filled the buffer. The
  // first DOS write is therefore the flush inside Close.
  dos.FailNth(DosOp::kWrite, 1, kDosWriteFault);
  EXPECT_EQ(f.Close(), kDosWriteFault);  // the buffered text meets the failure
  // Close releases the handle even when its flush fails, and returns the flush's error.
  EXPECT_FALSE(f.IsOpen());
  // Three opens against two closes: the refused open gave no handle to close.
  EXPECT_EQ(dos.Calls(DosOp::kOpen), dos.Calls(DosOp::kClose) + 1);  // the failed open
  SetDos(saved);
}

}  // namespace
}  // namespace platform
