/*
 * Sets up the database, finds the caller's user record, reads this node's record and puts up the
 * status line. ReadCallerRecords takes these steps in order and finally passes the caller's
 * preferences to the console. A step that cannot be done ends the program through Fail, so later
 * steps can rely on the earlier ones. What they open stays in g_records after the function
 * returns.
 */
#include "menu/caller_records.h"

#include "console/console.h"
#include "db/db_status.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/node_file.h"
#include "host/status_line.h"
#include "menu/activity_log.h"
#include "menu/call_parameters.h"
#include "menu/stages.h"
#include "menu/startup.h"
#include "platform/process/heap.h"
#include "toolkit/text.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"
#include "userdb/user_table.h"

namespace menu {
namespace {

// LogActivity tells an error by the start "Lanthorn ERROR" and gives a lost line error priority,
// so the messages passed to Fail start with this.
constexpr const char* kErrorPrefix = "Lanthorn ERROR: ";
constexpr const char* kLogOnError = "Error loging on the network as node ";
constexpr const char* kNoDbMemory = "Not enough memory to access data bases";
constexpr int32_t kBytesPerK = 1024;
constexpr int kCallerNameLine = 1;

CallerRecordsState g_records;

}  // namespace

std::string UserRecordFailure(const std::string& callerName) {
  return kErrorPrefix + std::string("Could not read ") + callerName + "'s user record";
}

host::StatusCaller StatusCallerOf(const userdb::UserRecord& user) {
  host::StatusCaller caller;
  caller.UserName = user.UserName();
  caller.NameLine = user.NameLineText();
  caller.Phone = user.Phone();
  caller.BirthDate = user.BirthDate();
  caller.MemberSince = user.MemberSince();
  caller.SecurityLevel = user.SecurityLevel();
  return caller;
}

std::string NodeRecordFailure(int node) {
  return kErrorPrefix + std::string("Could not read Node ") + std::to_string(node) +
         "'s info record";
}

namespace {

// Asks for the largest single block, since the total may be scattered. The comparison is strict: a
// block of exactly `bytes` is not enough.
bool HeapBlockAbove(size_t bytes) { return platform::ProgramHeap().LargestFreeBlock() > bytes; }

[[noreturn]] void Fail(const std::string& message) {
  LogActivity(message);
  FatalExit();
}

std::string NodeText() { return toolkit::NumText(host::Config().NodeNumber()); }

void SetDbInitError(const std::string& text) {
  g_records.DbInitError = text.substr(0, kDbInitErrorLength);
}

}  // namespace

// Defined where the table and node file types are complete, as deleting them through their smart
// pointers requires.
CallerRecordsState::CallerRecordsState() = default;
CallerRecordsState::~CallerRecordsState() = default;

CallerRecordsState& CallerRecords() { return g_records; }
void ResetCallerRecordsForTest() {
  g_records.StatusLine = nullptr;  // owned by the status line's own state
  g_records.UserTable.reset();
  g_records.NodeFile.reset();
  g_records.DbInitError.clear();
  g_records.DbReady = false;
  g_records.ScreenLength = 0;
  g_records.PageBuffers = 0;
}

// On failure the reason is left in DbInitError without the error prefix, which ReadCallerRecords
// adds.
bool SetUpDatabase() {
  const host::ConfigRecord& config = host::Config();
  g_records.DbInitError.clear();

  db::StationNumber() = config.NodeNumber();
  db::LockMethod() = config.LockMethod();
  if (config.LockMethod() != 0) {
    db::NetLogOn(true);
    // The log-off is registered only after a successful log-on. It then also runs when a later
    // step ends in FatalExit, as that runs the shutdown actions.
    if (db::DbStatus().DbOk) ShutdownAction(db::NetLogOff);
  } else {
    db::NetLogOn(false);
  }
  if (!db::DbStatus().DbOk) {
    SetDbInitError(kLogOnError + NodeText());
    g_records.DbReady = false;
    return false;
  }

  platform::Heap& heap = platform::ProgramHeap();
  // Widened before multiplying: 64 K gives 65536, which no longer fits in 16 bits.
  int32_t budget = static_cast<int32_t>(config.PageBufferK()) * kBytesPerK;
  if (static_cast<size_t>(budget) > heap.LargestFreeBlock()) {
    SetDbInitError(kNoDbMemory);
  } else {
    // The allocator is told how much to leave free, not how much to take. With 400000 bytes free
    // and a budget of 65536, it is to leave 334464 less the fixed base.
    int32_t keepFree = static_cast<int32_t>(heap.TotalFree()) - kPageBufferBaseBytes - budget;
    g_records.PageBuffers = db::AllocatePageBuffers(keepFree);
    if (!db::DbStatus().DbOk) SetDbInitError(kNoDbMemory);
  }
  g_records.DbReady = g_records.DbInitError.empty();
  return g_records.DbReady;
}

void ReadCallerRecords() {
  if (!SetUpDatabase()) Fail(kErrorPrefix + g_records.DbInitError);

  const host::ConfigRecord& config = host::Config();
  const std::string callerName = host::Callers().Line(kCallerNameLine);
  const std::string node = NodeText();

  // Stays false when there is no room for the table, when the table does not open and when the
  // name is not in it; all three end in the same message.
  bool found = false;
  if (HeapBlockAbove(kUserTableHeapNeed)) {
    g_records.UserTable.reset(
        userdb::UserTableCreate(config.UserFileDir(), config.UserFileOpenMode()));
    userdb::UserTable& table = *g_records.UserTable;
    if (table.UserTableOpened) {
      // UserBuffer serves both ways: the name is put into it as the search key, and after a
      // successful find the whole user record is read from it below.
      userdb::PutUserName(table.UserBuffer, callerName.substr(0, userdb::kUserNameLength));
      found = userdb::UserTableFind(table, userdb::kNameKey);
    }
  }
  if (!found) Fail(UserRecordFailure(callerName));

  if (!g_records.DbReady || !HeapBlockAbove(kNodeFileHeapNeed))
    Fail(kErrorPrefix + std::string("Not enough memory to read Node ") + node + "'s info record");
  g_records.NodeFile = std::make_unique<host::NodeFile>(config.NodeInfoDir());
  if (!g_records.NodeFile->ReadNode(config.NodeNumber()))
    Fail(NodeRecordFailure(config.NodeNumber()));

  const userdb::UserRecord record =
      userdb::UserRecord::FromBytes(g_records.UserTable->UserBuffer);
  // Too little heap leaves StatusLine unset, and StatusLineCreate may itself return null; the
  // check that follows catches both.
  if (HeapBlockAbove(host::kStatusLineHeapNeed)) {
    host::StatusCallInfo call;
    call.LocalMode = CallParams().LocalMode;
    call.MnpConnection = CallParams().MnpConnection;
    g_records.StatusLine =
        host::StatusLineCreate(g_records.NodeFile->Record(), StatusCallerOf(record), call);
  }
  if (g_records.StatusLine == nullptr)
    Fail(kErrorPrefix + std::string("Not enough memory to update Status Line."));
  // Comes after the null check, so a refresh has a line to work on. Until the line is drawn, a
  // refresh draws nothing.
  InstallStatusRefresh();
  host::StatusLineDraw(*g_records.StatusLine);

  console::SetHotKeys(record.HotKeys() != 0);
  // The flag works the other way round from HotKeys: 0 turns the erase prompt on.
  console::SetErasePrompt(record.PromptFlag() == 0);
  g_records.ScreenLength = record.ScreenLength();
}

uint8_t CallerScreenLength() { return g_records.ScreenLength; }

}  // namespace menu
