// Checks of the record database as the caller-records stage uses it: the
// network log-on and the page buffers (the door's own set-up), the user
// file opened read only with its headers and every index walked in key
// order, the caller's record found by the name key, this node's record.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/check_steps.h"
#include "db/db_file.h"
#include "db/db_status.h"
#include "db/file_names.h"
#include "db/key_search.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "db/record_read.h"
#include "db/table_inspection.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/node_file.h"
#include "host/shared_file.h"
#include "menu/caller_records.h"
#include "platform/process/heap.h"
#include "toolkit/text.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"
#include "userdb/user_table.h"

namespace check {
namespace {

constexpr int32_t kSecondsPerMinute = 60;
constexpr const char* kErrorPrefix = "Lanthorn ERROR: ";

std::string Num(int32_t n) { return toolkit::NumText(n); }
std::string Count(size_t n) { return Num(static_cast<int32_t>(n)); }
std::string Minutes(int32_t n) { return Num(n) + (n == 1 ? " minute" : " minutes"); }

// Gives a warning at worst, because the door's own open creates a missing dialog file and repairs
// one without a clean mark.
void CheckDialogFile(CheckReport& report, const std::string& name) {
  int32_t size = 0;
  switch (db::InspectDialogFile(name, &size)) {
    case db::DialogHead::kUnreadable:
      report.Warn(subject::kDialogFile,
                  WithLinuxPath(name) + " not found or unreadable; the door's first open creates it");
      return;
    case db::DialogHead::kNoCleanMark:
      report.Warn(subject::kDialogFile,
                  WithLinuxPath(name) + ": no clean mark (an update was left unfinished, or the file is "
                         "damaged); the door's open replays the journal and rewrites it");
      return;
    case db::DialogHead::kClean:
      break;
  }
  report.Ok(subject::kDialogFile, WithLinuxPath(name) + ": clean mark, " + Num(size) + " bytes");
}

// The first of the table's files (the data file, then the index file)
// that cannot be opened read only, with the DOS error; "" when both open.
std::string UnopenedFile(const std::string& spec) {
  // Each result begins with ": " because the caller appends it straight to its error text. A
  // negative size means the file did not open.
  for (const char* extension : {db::kDataExtension, db::kIndexExtension}) {
    const std::string name = db::ForceExtension(spec, extension);
    platform::DosError error = platform::kDosOk;
    if (FileSize(name, &error) < 0)
      return ": " + WithLinuxPath(name) + " cannot be opened, " + host::FileErrorText(error);
  }
  return "";
}

// The data file header as the file holds it, to tell the causes of code
// 10010 apart.
std::string DamageCause(const std::string& dataName) {
  // Called only when both files could be opened but the engine still reported a damaged table. A
  // negative flag means no close mark was obtained, so no cause is added.
  const int flag = db::DataFileCloseFlag(dataName);
  if (flag < 0) return "";
  if (flag != 0)
    return ": the data file is marked as not closed properly (header byte 20 is " + Num(flag) +
           ")";
  return ": the index file cannot be opened";
}

// Index k walked in key order, as a report line's reason; "" when sound.
std::string IndexProblem(const db::IndexVerify& walk, int32_t records) {
  // Entries counts those that passed, so the faulty one is the next: after 41 good entries the
  // report names entry 42. A failed advance has no next entry to name and is reported as "after
  // entry 41".
  const std::string at = "entry " + Num(walk.Entries + 1);
  switch (walk.Outcome) {
    case db::IndexVerify::kSound: return "";
    case db::IndexVerify::kSearchFailed: return db::DbErrorText(walk.Code);
    case db::IndexVerify::kAdvanceFailed:
      return "after entry " + Num(walk.Entries) + ": " + db::DbErrorText(walk.Code);
    case db::IndexVerify::kOutOfOrder:
      return at + " (record " + Num(walk.Record) + ") is out of key order";
    case db::IndexVerify::kRecordOutside:
      return at + " refers to record " + Num(walk.Record) + ", outside the data file's " +
             Num(records) + " records";
  }
  return "";
}

// Looks the caller up as the door would, through the name index and then the data file. `failure`
// is the text about the door's own log entry, added to each failure so that the reader can match
// the two.
void CheckCallerRecord(CheckReport& report, db::Table& table, const std::string& name,
                       const std::string& failure) {
  // The key is made from a blank record holding only the name, so it goes through the same packing
  // as the key of a stored record. The name is cut to the field's length first.
  uint8_t search[userdb::kUserRecordSize] = {};
  userdb::PutUserName(search, name.substr(0, userdb::kUserNameLength));
  std::string key;
  userdb::BuildUserKey(key, search, userdb::kNameKey);
  if (key.size() > userdb::kMaxKeyText) key.resize(userdb::kMaxKeyText);
  int32_t record = 0;
  if (!db::LocateKey(table, userdb::kNameKey, &record, key)) {
    report.Fail(subject::kUserRecord, "\"" + name + "\" not found by the name key: " +
                                          db::DbErrorText(db::DbStatus().DbErrorCode) + "; " +
                                          failure);
    return;
  }
  // The buffer takes its size from the open file's slot length, not from the expected record size,
  // so that a file with longer records does not overrun it.
  std::vector<uint8_t> whole(static_cast<size_t>(table.Files[0].SlotSize));
  if (!db::ReadRecord(table, record, whole.data())) {
    report.Fail(subject::kUserRecord, "record " + Num(record) + " cannot be read: " +
                                          db::DbErrorText(db::DbStatus().DbErrorCode) + "; " +
                                          failure);
    return;
  }
  // Brings the buffer to the size FromBytes is given. Longer slots lose their tail and shorter
  // ones are filled up with zeros.
  whole.resize(userdb::kUserRecordSize);
  userdb::UserRecord user = userdb::UserRecord::FromBytes(whole.data());
  // Shows the stored name beside the one searched for, so that a difference between them can be
  // seen.
  report.Ok(subject::kUserRecord, "\"" + name + "\" is record " + Num(record) + " (\"" +
                                      user.UserName() + "\", screen length " +
                                      Num(user.ScreenLength()) + ")");
}

// The user file opened read only, as one table of the engine; its close
// leaves every file as it was.
void CheckUserFile(CheckReport& report, const std::string& callerName) {
  // The directory is joined to the base name as it stands, so the configured value has to end in
  // its own separator.
  const std::string spec = host::Config().UserFileDir() + userdb::kUserTableBaseName;
  const std::string dataName = db::ForceExtension(spec, db::kDataExtension);
  const std::string failure =
      DoorLogs(menu::UserRecordFailure(callerName));
  // Inspected before the open and whatever its outcome, so the state of the dialog file is
  // reported even when the table cannot be opened.
  CheckDialogFile(report, db::ForceExtension(spec, db::kDialogExtension));

  // The engine holds a file's name in 64 characters, as DOS does: a longer
  // one names no file.
  const std::string dir = host::Config().UserFileDir();
  // The added 1 is the dot before the extension.
  const size_t nameLength = dir.size() + std::strlen(userdb::kUserTableBaseName) + 1 +
                            std::strlen(db::kDataExtension);
  if (nameLength > db::kDbFileNameCapacity) {
    // Subtracting the directory leaves the fixed part of the name. With an eight-letter base name
    // and a three-letter extension that is 8 + 1 + 3 = 12, so 64 characters allow a directory of
    // 52.
    const size_t longestDir = db::kDbFileNameCapacity - (nameLength - dir.size());
    report.Fail(subject::kUserFile,
                "the user file directory " + dir + " is " + Count(dir.size()) +
                    " characters, so the data file's name is " + Count(nameLength) +
                    ", longer than DOS's " + Count(db::kDbFileNameCapacity) +
                    ": the user file cannot be opened (the directory may have " +
                    Count(longestDir) + " characters at most); " + failure);
    return;
  }
  db::Table* table = nullptr;
  if (!db::OpenTableForInspection(table, spec)) {
    // Saved at once, because the searches for a cause below go back to the files, and the report
    // has to give the code of the failed open.
    int16_t code = db::DbStatus().DbErrorCode;
    std::string cause = UnopenedFile(spec);
    // The more general explanation is tried only when neither file was refused, and only for the
    // code that has several causes.
    if (cause.empty() && code == db::kDbTableDamaged) cause = DamageCause(dataName);
    report.Fail(subject::kUserFile, spec + ": " + db::DbErrorText(code) + cause + "; " + failure);
    return;
  }
  const int32_t records = db::DataRecordSlots(*table);
  report.Ok(subject::kDataHeader, "record length " + Num(table->Files[0].SlotSize) + ", " +
                                      Num(table->IndexCount) + " indexes, " + Num(records) +
                                      " record slots, closed properly");
  // Files[0] is the data file, so index k is Files[k] and the loop starts at 1.
  for (int k = 1; k <= table->IndexCount; ++k) {
    const db::FileControl& f = table->Files[k];
    report.Ok(subject::kIndexHeader + Num(k),
              "page size " + Num(f.SlotSize) + " (key length " + Num(f.KeyLength) + "), root " +
                  Num(f.Root) + (f.Duplicates ? ", duplicates allowed" : ", unique keys"));
    // The slot count is passed in so that the walk can recognise an entry pointing outside the
    // data file, which key order alone would not show.
    const db::IndexVerify walk = db::VerifyIndex(*table, k, records);
    const std::string problem = IndexProblem(walk, records);
    if (problem.empty())
      report.Ok(subject::kIndexWalk + Num(k), Num(walk.Entries) + " entries in key order");
    else
      report.Fail(subject::kIndexWalk + Num(k), problem);
  }
  // Tried even if an index walk failed, so one run shows both the damage and whether this caller
  // is affected by it.
  CheckCallerRecord(report, *table, callerName, failure);
  // The earlier returns come before a table is open, so this is the only place that has to close
  // one.
  db::CloseTableFiles(table);
}

void CheckNodeRecord(CheckReport& report) {
  const host::ConfigRecord& config = host::Config();
  const uint8_t node = config.NodeNumber();
  host::NodeFile file(config.NodeInfoDir());
  const std::string name = file.File().Name();
  // ReadNode only says that it failed, so the file's size is used to find out why: it cannot be
  // opened, it is too short, or the record itself is unreadable.
  if (!file.ReadNode(node)) {
    platform::DosError error = platform::kDosOk;
    const int32_t size = FileSize(name, &error);
    // Records count from node 0, so node n needs at least n + 1 of them. A file holding 3 records
    // covers nodes 0 to 2, and node 3 gets "it holds 3 records, none for node 3". A partial record
    // at the end is not counted.
    const int32_t held = size / static_cast<int32_t>(host::kNodeRecordSize);
    std::string why;
    if (size < 0)
      why = host::FileErrorText(error);
    else if (held <= node)
      why = "it holds " + Num(held) + (held == 1 ? " record" : " records") + ", none for node " +
            Num(node);
    else
      why = "record " + Num(node) + " cannot be read";
    report.Fail(subject::kNodeRecord,
                WithLinuxPath(name) + ": " + why + "; " +
                    DoorLogs(menu::NodeRecordFailure(node)));
    return;
  }
  host::NodeRecord record = file.Decoded();
  std::string reason = WithLinuxPath(name) + ": record " + Num(node) + " read";
  // A record naming another node is mentioned but still passes, since the position in the file
  // selects it.
  if (record.Node != node) reason += " (it names node " + Num(record.Node) + ")";
  report.Ok(subject::kNodeRecord, reason);

  // Time that has run out is a warning, not a failure. Whole minutes are shown, rounded down: 125
  // seconds give "2 minutes", and 59 seconds give "0 minutes".
  const int64_t left = host::SecondsToEndOfTime(record);
  if (left <= 0)
    report.Warn(subject::kTimeLeft, "the caller's time has run out; the time-limit watchdog "
                                    "ends the call at once");
  else
    report.Ok(subject::kTimeLeft, Minutes(static_cast<int32_t>(left / kSecondsPerMinute)));
}

}  // namespace

// Uses the door's own set-up, so the lock method, station and buffer size come from the
// configuration under test. The log-on and the page buffers are reported as separate lines, and
// the file checks follow whatever the set-up returned.
void CheckDatabase(CheckContext& context) {
  CheckReport& report = *context.Report;
  const host::ConfigRecord& config = host::Config();
  const bool ready = menu::SetUpDatabase();
  const std::string& initError = menu::CallerRecords().DbInitError;
  // The set-up returns one result for two stages. A bad-station code marks the log-on as the stage
  // that failed; a failure with another code is put down to the page buffers.
  const bool loggedOn = ready || db::DbStatus().DbErrorCode != db::kDbBadStation;
  const std::string method = "lock method " + Num(config.LockMethod());
  if (!loggedOn) {
    report.Fail(subject::kLogOn, method + ", station " + Num(db::StationNumber()) + ": " +
                                     db::DbErrorText(db::kDbBadStation) + "; " +
                                     DoorLogs(kErrorPrefix + initError));
  } else if (config.LockMethod() == 0) {
    report.Ok(subject::kLogOn, method + ": single-user, no log-on");
  } else {
    report.Ok(subject::kLogOn, method + ": station " + Num(db::StationNumber()) + " of " +
                                   Num(db::MaxStations()));
  }
  // After a failed log-on this line is left out, as the failure already has a line of its own.
  if (loggedOn) {
    if (ready)
      report.Ok(subject::kPageBuffers, Num(menu::CallerRecords().PageBuffers) + " buffers for " +
                                           Num(config.PageBufferK()) + " K");
    else
      report.Fail(subject::kPageBuffers,
                  "PageBufferK " + Num(config.PageBufferK()) + "; " +
                      DoorLogs(kErrorPrefix + initError) +
                      (config.PageBufferK() == 0 ? " (a PageBufferK of 0 ends every call there)"
                                                 : ""));
  }
  // The rest still looks at the files when the set-up failed, with buffers
  // of the check's own that leave half the heap for opening the table.
  if (db::Ring().Count == 0)
    db::AllocatePageBuffers(static_cast<int32_t>(platform::ProgramHeap().TotalFree() / 2));

  // The caller's name comes from the caller information, not from the database, so the search uses
  // the name the door was given for this call.
  CheckUserFile(report, host::Callers().Line(host::kCallerNameLine));
  CheckNodeRecord(report);
  // Comes last, once the user file and the node record have been examined under the log-on made
  // above.
  db::NetLogOff();
}

}  // namespace check
