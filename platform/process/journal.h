// Lines for the sysop on standard error (or output) that fit where they go.
// Under systemd the stream is the journal (JOURNAL_STREAM names its device
// and inode): each line then starts with its syslog priority, "<3>" for an
// error, and carries no time stamp, since the journal keeps both. On a
// terminal or in a file the line stays as it is, with its time stamp if any.
#pragma once
#include <string>
#include <string_view>

namespace platform {

enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

// True when descriptor `fd` is the stream that JOURNAL_STREAM ("DEV:INODE")
// names: a child whose output was redirected is not taken for the journal.
bool StreamIsJournal(int fd);

// The line as written: "<P>text" for the journal, else "stamp text" (just
// "text" with no stamp). No line end.
std::string JournalLine(Priority priority, std::string_view stamp, std::string_view text,
                        bool journal);

// JournalLine for standard error (fd 2), with no stamp.
std::string StandardErrorLine(Priority priority, std::string_view text);

}  // namespace platform
