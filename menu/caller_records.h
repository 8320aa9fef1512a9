// Stage 4 of StartUp (ReadCallerRecords in stages.h): the database engine set
// up for this node, the caller's UserRecord and this node's NodeRecord read,
// the status line created and drawn, the caller's input preferences set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace userdb {
struct UserTable;
class UserRecord;
}
namespace host {
class NodeFile;
struct StatusLine;
struct StatusCaller;
}

namespace menu {

constexpr size_t kDbInitErrorLength = 80;
// Heap the objects need, tested before each is made (one free block larger;
// the status line's figure is host::kStatusLineHeapNeed).
constexpr size_t kUserTableHeapNeed = 294;
constexpr size_t kNodeFileHeapNeed = 316;
// The page buffers take this much heap on top of PageBufferK kilobytes.
constexpr int32_t kPageBufferBaseBytes = 19552;

// Run state of this stage, owned by this unit; lives until the program ends.
struct CallerRecordsState {
  std::string DbInitError;  // why the database set-up failed; empty when it succeeded
  bool DbReady = false;
  std::unique_ptr<userdb::UserTable> UserTable;
  std::unique_ptr<host::NodeFile> NodeFile;
  host::StatusLine* StatusLine = nullptr;
  uint8_t ScreenLength = 0;
  uint16_t PageBuffers = 0;  // how many the budget gave
  CallerRecordsState();
  ~CallerRecordsState();
};
CallerRecordsState& CallerRecords();
void ResetCallerRecordsForTest();

// The log lines of the two reads, as the door writes them.
std::string UserRecordFailure(const std::string& callerName);
std::string NodeRecordFailure(int node);

// The caller's fields the status line shows, from the decoded UserRecord.
host::StatusCaller StatusCallerOf(const userdb::UserRecord& user);

// Station number and lock method to the engine, the network log-on (with the
// log-off as a shutdown action after a networked one), the page-buffer
// budget. False with DbInitError set on failure.
bool SetUpDatabase();

}  // namespace menu
