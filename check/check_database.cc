// Checks of the record database as the caller-records stage uses it: the
// network log-on and the page buffers (the door's own set-up), the user
// file opened read only with its headers and every index walked in key
// order, the caller's record found by the name key, this node's record.
#include <cstdlib>
#include <string>
#include <vector>

#include "db/db_status.h"
#include "db/dialog_file.h"
#include "db/file_header.h"
#include "db/file_names.h"
#include "db/key_search.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "db/record_read.h"
#include "db/table.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/node_file.h"
#include "host/shared_file.h"
#include "menu/caller_records.h"
#include "check/check_steps.h"
#include "platform/bytes.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "toolkit/dates.h"
#include "toolkit/text.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"
#include "userdb/user_table.h"

namespace check {
namespace {

constexpr uint8_t kReadOnlyDenyNone = platform::kAccessRead | platform::kShareDenyNone;
constexpr const char* kDataExtension = "DAT";
constexpr const char* kIndexExtension = "IX";
constexpr const char* kDialogExtension = "DIA";
constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kSecondsPerMinute = 60;
constexpr const char* kErrorPrefix = "Lanthorn ERROR: ";

std::string Num(int32_t n) { return toolkit::NumText(n); }

std::string EngineErrorText(int16_t code) {
  const char* text = "";
  switch (code) {
    case db::kDbFileNotFound: text = " (file not found)"; break;
    case db::kDbTableDamaged: text = " (index file not opened, or not closed properly)"; break;
    case db::kDbBadIndexCount: text = " (index count outside 0 to 5)"; break;
    case db::kDbBadRecordLength: text = " (record length outside 4 to 65520)"; break;
    case db::kDbShortRead: text = " (read past the end of a file)"; break;
    case db::kDbBadPageSize: text = " (index page size not 6 + 62 x (K + 9))"; break;
    case db::kDbCorruptFile: text = " (an index page or page number that cannot be valid)"; break;
    case db::kDbDosFailure: text = " (DOS failure)"; break;
    case db::kDbInvalidAccess: text = " (access refused)"; break;
    case db::kDbKeyNotFound: text = " (key not found)"; break;
    default: break;
  }
  return "engine error " + Num(code) + text;
}

// Reads `count` bytes at `offset` of a file opened read only; the bytes
// read (fewer at its end), -1 when it cannot be opened or read.
int32_t ReadFileBytes(const std::string& name, int32_t offset, uint8_t* buffer, uint16_t count,
                      int32_t* size) {
  platform::DosServices& dos = platform::Dos();
  platform::DosHandle handle = -1;
  if (dos.Open(name, kReadOnlyDenyNone, &handle) != platform::kDosOk) return -1;
  uint32_t end = 0, at = 0;
  uint16_t got = 0;
  bool ok = dos.Seek(handle, 0, platform::kSeekEnd, &end) == platform::kDosOk &&
            dos.Seek(handle, offset, platform::kSeekSet, &at) == platform::kDosOk &&
            dos.Read(handle, buffer, count, &got) == platform::kDosOk;
  dos.Close(handle);
  if (size != nullptr) *size = static_cast<int32_t>(end);
  return ok ? got : -1;
}

void CheckDialogFile(CheckReport& report, const std::string& name) {
  uint8_t head[db::kDialogHeadBytes] = {};
  int32_t size = 0;
  int32_t got = ReadFileBytes(name, 0, head, sizeof head, &size);
  if (got < 0) {
    report.Warn(subject::kDialogFile,
                name + " not found or unreadable; the door's first open creates it");
    return;
  }
  uint16_t mark = platform::GetU16(head + db::kCleanMarkOffset);
  if (got < db::kDialogHeadBytes || mark != db::kCleanMark) {
    report.Warn(subject::kDialogFile,
                name + ": no clean mark (an update was left unfinished, or the file is "
                       "damaged); the door's open replays the journal and rewrites it");
    return;
  }
  report.Ok(subject::kDialogFile, name + ": clean mark, " + Num(size) + " bytes");
}

// The first of the table's files (the data file, then the index file)
// that cannot be opened read only, with the DOS error; "" when both open.
std::string UnopenedFile(const std::string& spec) {
  for (const char* extension : {kDataExtension, kIndexExtension}) {
    const std::string name = db::ForceExtension(spec, extension);
    platform::DosError error = platform::kDosOk;
    if (FileSize(name, &error) < 0)
      return ": " + name + " cannot be opened, " + DosErrorText(error);
  }
  return "";
}

// The data file header as the file holds it, to tell the causes of code
// 10010 apart.
std::string DamageCause(const std::string& dataName) {
  uint8_t bytes[db::kFileHeaderBytes];
  if (ReadFileBytes(dataName, 0, bytes, sizeof bytes, nullptr) !=
      static_cast<int32_t>(sizeof bytes))
    return "";
  db::FileHeader header = db::DecodeFileHeader(bytes);
  if (header.Flag != 0)
    return ": the data file is marked as not closed properly (header byte 20 is " +
           Num(header.Flag) + ")";
  return ": the index file cannot be opened";
}

struct WalkResult {
  int32_t Entries = 0;
  std::string Problem;  // empty when the index is sound
};

// Every entry of index k in key order: the order checked against the
// engine's key comparison, every record number inside the data file.
WalkResult WalkIndex(db::Table& table, int k, int32_t records) {
  WalkResult result;
  const db::FileControl& f = table.Files[k];
  std::string key;
  int32_t record = 0;
  // The empty key before record 0 lies before every entry.
  bool have = db::SearchIndex(table, k, &record, &key);
  if (!have && db::DbStatus().DbErrorCode != db::kDbOk) {
    result.Problem = EngineErrorText(db::DbStatus().DbErrorCode);
    return result;
  }
  std::string previousKey;
  int32_t previousRecord = 0;
  for (;;) {
    if (!have) {
      if (!db::AdvanceKey(table, k, &record, &key)) {
        int16_t code = db::DbStatus().DbErrorCode;
        if (code != db::kDbEndOfIndex)
          result.Problem = "after entry " + Num(result.Entries) + ": " + EngineErrorText(code);
        return result;
      }
    }
    have = false;
    const std::string at = "entry " + Num(result.Entries + 1);
    if (result.Entries > 0 &&
        db::CompareKeys(previousKey, key, previousRecord, record, f.Duplicates) >= 0) {
      result.Problem = at + " (record " + Num(record) + ") is out of key order";
      return result;
    }
    if (record < 1 || record > records) {
      result.Problem = at + " refers to record " + Num(record) + ", outside the data file's " +
                       Num(records) + " records";
      return result;
    }
    ++result.Entries;
    previousKey = key;
    previousRecord = record;
  }
}

// Records of the data file after its header slot.
int32_t DataRecords(db::Table& table) {
  uint32_t end = 0;
  if (platform::Dos().Seek(table.DataFile.Handle, 0, platform::kSeekEnd, &end) !=
      platform::kDosOk)
    return 0;
  int32_t length = table.Files[0].SlotSize;
  int32_t slots = static_cast<int32_t>(end / static_cast<uint32_t>(length));
  return slots > 0 ? slots - 1 : 0;
}

void CheckCallerRecord(CheckReport& report, db::Table& table, const std::string& name,
                       const std::string& failure) {
  uint8_t search[userdb::kUserRecordSize] = {};
  userdb::PutUserName(search, name.substr(0, userdb::kUserNameLength));
  std::string key;
  userdb::BuildUserKey(key, search, userdb::kNameKey);
  if (key.size() > userdb::kMaxKeyText) key.resize(userdb::kMaxKeyText);
  int32_t record = 0;
  if (!db::LocateKey(table, userdb::kNameKey, &record, key)) {
    report.Fail(subject::kUserRecord, "\"" + name + "\" not found by the name key: " +
                                          EngineErrorText(db::DbStatus().DbErrorCode) + "; " +
                                          failure);
    return;
  }
  std::vector<uint8_t> whole(static_cast<size_t>(table.Files[0].SlotSize));
  if (!db::ReadRecord(table, record, whole.data())) {
    report.Fail(subject::kUserRecord, "record " + Num(record) + " cannot be read: " +
                                          EngineErrorText(db::DbStatus().DbErrorCode) + "; " +
                                          failure);
    return;
  }
  whole.resize(userdb::kUserRecordSize);
  userdb::UserRecord user = userdb::UserRecord::FromBytes(whole.data());
  report.Ok(subject::kUserRecord, "\"" + name + "\" is record " + Num(record) + " (\"" +
                                      user.UserName() + "\", screen length " +
                                      Num(user.ScreenLength()) + ")");
}

// The user file opened read only, as one table of the engine. The close
// leaves every file as it was: a journal-mode table is not the owner of its
// headers, so the close writes none of them back (the dialog handle it also
// closes is a second read-only handle on the data file).
void CheckUserFile(CheckReport& report, const std::string& callerName) {
  const std::string spec = host::Config().UserFileDir() + userdb::kUserTableBaseName;
  const std::string dataName = db::ForceExtension(spec, kDataExtension);
  const std::string failure =
      DoorLogs(menu::UserRecordFailure(callerName));
  CheckDialogFile(report, db::ForceExtension(spec, kDialogExtension));

  db::Table* table = nullptr;
  if (!db::OpenTableFiles(table, spec, kReadOnlyDenyNone)) {
    int16_t code = db::DbStatus().DbErrorCode;
    std::string cause = UnopenedFile(spec);
    if (cause.empty() && code == db::kDbTableDamaged) cause = DamageCause(dataName);
    report.Fail(subject::kUserFile, spec + ": " + EngineErrorText(code) + cause + "; " + failure);
    return;
  }
  table->JournalMode = true;
  db::DbSetName(table->DialogFile, dataName);
  db::DbOpen(table->DialogFile, kReadOnlyDenyNone);

  const int32_t records = DataRecords(*table);
  report.Ok(subject::kDataHeader, "record length " + Num(table->Files[0].SlotSize) + ", " +
                                      Num(table->IndexCount) + " indexes, " + Num(records) +
                                      " record slots, closed properly");
  for (int k = 1; k <= table->IndexCount; ++k) {
    const db::FileControl& f = table->Files[k];
    report.Ok(subject::kIndexHeader + Num(k),
              "page size " + Num(f.SlotSize) + " (key length " + Num(f.KeyLength) + "), root " +
                  Num(f.Root) + (f.Duplicates ? ", duplicates allowed" : ", unique keys"));
    WalkResult walk = WalkIndex(*table, k, records);
    if (walk.Problem.empty())
      report.Ok(subject::kIndexWalk + Num(k), Num(walk.Entries) + " entries in key order");
    else
      report.Fail(subject::kIndexWalk + Num(k), walk.Problem);
  }
  CheckCallerRecord(report, *table, callerName, failure);
  db::CloseTableFiles(table);
}

void CheckNodeRecord(CheckReport& report) {
  const host::ConfigRecord& config = host::Config();
  const uint8_t node = config.NodeNumber();
  host::NodeFile file(config.NodeInfoDir());
  const std::string name = file.File().Name();
  if (!file.ReadNode(node)) {
    platform::DosError error = platform::kDosOk;
    const int32_t size = FileSize(name, &error);
    const int32_t held = size / static_cast<int32_t>(host::kNodeRecordSize);
    std::string why;
    if (size < 0)
      why = DosErrorText(error);
    else if (held <= node)
      why = "it holds " + Num(held) + (held == 1 ? " record" : " records") + ", none for node " +
            Num(node);
    else
      why = "record " + Num(node) + " cannot be read";
    report.Fail(subject::kNodeRecord,
                name + ": " + why + "; " +
                    DoorLogs(menu::NodeRecordFailure(node)));
    return;
  }
  host::NodeRecord record = file.Decoded();
  std::string reason = name + ": record " + Num(node) + " read";
  if (record.Node != node) reason += " (it names node " + Num(record.Node) + ")";
  report.Ok(subject::kNodeRecord, reason);

  int64_t left = (static_cast<int64_t>(record.EndOfTimeDate) - toolkit::TodayNumber()) *
                     kSecondsPerDay +
                 (static_cast<int64_t>(record.EndOfTimeSeconds) - toolkit::SecondsNow());
  if (left <= 0)
    report.Warn(subject::kTimeLeft, "the caller's time has run out; the time-limit watchdog "
                                    "ends the call at once");
  else
    report.Ok(subject::kTimeLeft, Num(static_cast<int32_t>(left / kSecondsPerMinute)) +
                                      " minutes");
}

}  // namespace

void CheckDatabase(CheckContext& context) {
  CheckReport& report = *context.Report;
  const host::ConfigRecord& config = host::Config();
  const bool ready = menu::SetUpDatabase();
  const std::string& initError = menu::CallerRecords().DbInitError;
  const bool loggedOn = ready || db::DbStatus().DbErrorCode != db::kDbBadStation;
  const std::string method = "lock method " + Num(config.LockMethod());
  if (!loggedOn) {
    report.Fail(subject::kLogOn, method + ", station " + Num(db::StationNumber()) + ": " +
                                     EngineErrorText(db::kDbBadStation) + "; " +
                                     DoorLogs(kErrorPrefix + initError));
  } else if (config.LockMethod() == 0) {
    report.Ok(subject::kLogOn, method + ": single-user, no log-on");
  } else {
    report.Ok(subject::kLogOn, method + ": station " + Num(db::StationNumber()) + " of " +
                                   Num(db::MaxStations()));
  }
  if (loggedOn) {
    if (ready)
      report.Ok(subject::kPageBuffers, Num(menu::CallerRecords().PageBuffers) + " buffers for " +
                                           Num(config.PageBufferK()) + " K");
    else
      report.Fail(subject::kPageBuffers, "PageBufferK " + Num(config.PageBufferK()) + "; " +
                                             DoorLogs(kErrorPrefix + initError));
  }
  // The rest still looks at the files when the set-up failed.
  if (db::Ring().Count == 0) db::AllocatePageBuffers(0);

  CheckUserFile(report, host::Callers().Line(host::kCallerNameLine));
  CheckNodeRecord(report);
  db::NetLogOff();
}

}  // namespace check
