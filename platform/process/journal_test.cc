/*
 * Checks the line format from a table, and the stream detection against a pipe whose device and
 * inode are read with fstat. JOURNAL_STREAM belongs to the whole process, so the second test sets
 * or unsets it for each case and removes it at the end.
 */
#include "platform/process/journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

TEST(JournalTest, PriorityPrefixForTheJournalAndTheStampElsewhere) {
  struct Case {
    Priority priority;
    const char* stamp;
    bool journal;
    const char* line;
  } cases[] = {
      {Priority::kError, "", true, "<3>lanthorn: text"},
      {Priority::kWarning, "", true, "<4>lanthorn: text"},
      {Priority::kInfo, "", true, "<6>lanthorn: text"},
      {Priority::kInfo, "12:00:01", true, "<6>lanthorn: text"},  // the journal stamps it
      {Priority::kError, "", false, "lanthorn: text"},
      {Priority::kInfo, "12:00:01", false, "12:00:01 lanthorn: text"},
  };
  // The rows share one expectation, so the streamed fields tell which one failed.
  for (const Case& c : cases)
    EXPECT_EQ(JournalLine(c.priority, c.stamp, "lanthorn: text", c.journal), c.line)
        << static_cast<int>(c.priority) << " " << c.stamp << " " << c.journal;
}

TEST(JournalTest, OnlyTheStreamThatJournalStreamNamesIsTheJournal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct stat st{};
  ASSERT_EQ(fstat(fds[1], &st), 0);
  const std::string self =
      std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
      std::to_string(static_cast<unsigned long long>(st.st_ino));
  struct Case {
    const char* value;  // nullptr: unset; "" : this pipe's own DEV:INODE
    bool journal;
  } cases[] = {{nullptr, false}, {"", true}, {"1:2", false}, {"garbage", false}, {"5:", false}};
  // "1:2" parses but names another stream, while "garbage" yields no number and "5:" only one, so
  // those two fail before fstat is called.
  for (const Case& c : cases) {
    if (c.value == nullptr) unsetenv("JOURNAL_STREAM");
    else setenv("JOURNAL_STREAM", *c.value ? c.value : self.c_str(), 1);
    EXPECT_EQ(StreamIsJournal(fds[1]), c.journal) << (c.value ? c.value : "(unset)");
  }
  // Both numbers match here, so only the check for the end of the string can refuse it.
  setenv("JOURNAL_STREAM", (self + "x").c_str(), 1);
  EXPECT_FALSE(StreamIsJournal(fds[1])) << "trailing bytes";
  unsetenv("JOURNAL_STREAM");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace platform
