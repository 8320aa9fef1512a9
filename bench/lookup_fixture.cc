/*
 * Prepares one set of files for each size and runs the same look-up through the engine and through
 * SQLite. PrepareLookupFiles writes the user file first, copies its records into SQLite and writes
 * a marker last, so later runs can reuse the set. Each side must be opened before its Lookup. The
 * engine side works through process-wide engine and network state, so only one can be open at a
 * time.
 */
#include "bench/lookup_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "bench/bench_users.h"
#include "db/db_status.h"
#include "db/engine.h"
#include "db/engine_globals.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "db/shared_reads.h"
#include "db/shared_table.h"
#include "platform/process/heap.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"

namespace bench {

namespace {

constexpr uint8_t kDosLockMethod = 2;  // configured node number, DOS locks
constexpr int16_t kBenchStation = 7;
constexpr int32_t kBytesPerK = 1024;
constexpr int32_t kPageBufferBaseBytes = 19552;  // as the program keeps above PageBufferK
constexpr int kInsertBatch = 50000;
constexpr const char* kReadyFile = "ready";

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The benchmark directory is the root of this DOS drive (keeps the table's
// DOS names short whatever the directory is).
constexpr const char* kBenchDriveSetting = "LANTHORN_DRIVE_B";
constexpr const char* kBenchDrive = "B:\\";

// On failure the message belongs to SQLite's allocator, so it is copied into `error` and then
// released with sqlite3_free.
bool SqliteExec(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = std::string("sqlite: ") + (message ? message : "error");
  sqlite3_free(message);
  return false;
}

// The SQLite copy of the user file: every record of USERFILE.DAT with its
// name, read back from the data file so both sides hold the same bytes.
bool WriteSqliteCopy(const std::string& dataFile, const std::string& sqliteFile, int32_t users,
                     std::string* error) {
  // A file left by an unfinished earlier run would make CREATE TABLE fail.
  std::remove(sqliteFile.c_str());
  std::ifstream in(dataFile, std::ios::binary);
  sqlite3* db = nullptr;
  if (!in || sqlite3_open(sqliteFile.c_str(), &db) != SQLITE_OK) {
    *error = "cannot write " + sqliteFile;
    // sqlite3_open can hand back a handle even when it fails, and closing a null one does nothing,
    // so this covers both causes.
    sqlite3_close(db);
    return false;
  }
  bool ok = SqliteExec(db,
                       "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                       "record BLOB NOT NULL);",
                       error);
  sqlite3_stmt* insert = nullptr;
  // Prepared after CREATE TABLE, because SQLite compiles a statement against the tables that exist
  // at that moment.
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO users VALUES(?1, ?2, ?3)", -1, &insert,
                                nullptr) == SQLITE_OK;
  uint8_t record[userdb::kUserRecordSize];
  // Record n starts at n times the record size, so skipping one slot lands on record 1.
  in.seekg(static_cast<std::streamoff>(userdb::kUserRecordSize));  // slot 0 is the header
  for (int32_t n = 1; ok && n <= users; ++n) {
    // One transaction per batch avoids a commit to disk for every row. With 120000 users, batches
    // begin at records 1, 50001 and 100001 and are committed at 50000, 100000 and 120000.
    if ((n - 1) % kInsertBatch == 0) ok = SqliteExec(db, "BEGIN", error);
    in.read(reinterpret_cast<char*>(record), sizeof record);
    std::string name = userdb::GetUserName(record);
    sqlite3_bind_int(insert, 1, n);
    sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, record, sizeof record, SQLITE_TRANSIENT);
    // A short data file puts the stream in a failed state, which stops the loop here before the
    // row is stored.
    ok = ok && in && sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    if (ok && (n % kInsertBatch == 0 || n == users)) ok = SqliteExec(db, "COMMIT", error);
  }
  // The statement has to be finalized before sqlite3_close, which otherwise refuses with a busy
  // error and leaves the connection open.
  sqlite3_finalize(insert);
  // Building the index once over the full table costs less than updating it with every insert.
  ok = ok && SqliteExec(db, "CREATE INDEX users_name ON users(name);", error);
  // SqliteExec has already set the text for its own failures; this covers preparing and stepping,
  // and must read the message before the connection closes.
  if (!ok && error->empty()) *error = std::string("sqlite: ") + sqlite3_errmsg(db);
  sqlite3_close(db);
  return ok;
}

}  // namespace

std::string BenchDirectory() {
  const char* dir = std::getenv("LANTHORN_BENCH_DIR");
  return dir && *dir ? dir : "/tmp/lanthorn-bench";
}

// The marker holds the number of index levels and is written only after both files are complete. A
// marker that is absent, empty or not a positive number therefore leads to a rebuild. The drive
// setting is made even when files are reused, because the engine reaches them by DOS name: 1000
// users give B:\lookup-1000\USERFILE.
bool PrepareLookupFiles(int32_t users, LookupFiles* files, std::string* error) {
  files->dir = BenchDirectory() + "/lookup-" + std::to_string(users);
  setenv(kBenchDriveSetting, BenchDirectory().c_str(), 1);
  files->userFile = std::string(kBenchDrive) + "lookup-" + std::to_string(users) + "\\USERFILE";
  files->sqliteFile = files->dir + "/users.sqlite";
  files->users = users;
  const std::string ready = files->dir + "/" + kReadyFile;
  if (Exists(ready)) {
    std::ifstream in(ready);
    in >> files->nameIndexLevels;
    if (files->nameIndexLevels > 0) return true;
  }
  // The results are ignored because the directories may already exist; if one cannot be made,
  // writing the user file into it fails and is reported.
  mkdir(BenchDirectory().c_str(), 0755);
  mkdir(files->dir.c_str(), 0755);
  BenchUserFile written;
  if (!WriteBenchUserFile(files->dir, users, {}, &written, error)) return false;
  if (!WriteSqliteCopy(files->dir + "/USERFILE.DAT", files->sqliteFile, users, error)) return false;
  files->nameIndexLevels = written.nameIndexLevels;
  std::ofstream(ready) << written.nameIndexLevels << "\n";
  return true;
}

// A fixed seed makes the sequence repeatable, and names may occur more than once. `users` must be
// above zero, as it is the divisor. The names exist in the file because PrepareLookupFiles writes
// it without named callers, so generated callers 0 to users - 1 fill it.
std::vector<std::string> PickNames(int32_t users, size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < count; ++i) {
    // A linear congruential step, wrapping at 64 bits. Its low bits repeat after short periods, so
    // the index is taken from the top 31.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    names.push_back(BenchUserName(static_cast<int32_t>((state >> 33) % static_cast<uint64_t>(users))));
  }
  return names;
}

// Lock method and station are set after the resets and before the log-on. A failure returns
// without undoing the earlier steps; the next Open or the destructor does that through Close.
bool EngineSide::Open(const LookupFiles& files, int pageBufferK, std::string* error) {
  Close();
  db::ResetNetGlobals();
  db::ResetEngineGlobals();
  db::LockMethod() = kDosLockMethod;
  db::StationNumber() = kBenchStation;
  if (!db::NetLogOn(true)) {
    *error = "NetLogOn: " + std::to_string(db::DbStatus().DbErrorCode);
    return false;
  }
  // The allocator is told what to leave free, not what to take. For a pageBufferK of 10 that is
  // the free heap less 19552 + 10240 = 29792 bytes, which remain for the buffers.
  platform::Heap& heap = platform::ProgramHeap();
  int32_t keepFree = static_cast<int32_t>(heap.TotalFree()) - kPageBufferBaseBytes -
                     pageBufferK * kBytesPerK;
  buffers_ = db::AllocatePageBuffers(keepFree);
  if (!db::DbStatus().DbOk) {
    *error = "AllocatePageBuffers: " + std::to_string(db::DbStatus().DbErrorCode);
    return false;
  }
  if (!db::OpenTable(table_, files.userFile)) {
    *error = "OpenTable " + files.userFile + ": " + std::to_string(db::DbStatus().DbErrorCode);
    table_ = nullptr;
    return false;
  }
  return true;
}

// Runs before each Open and again from the destructor, so it must cope with nothing being open;
// only closing the table needs a guard. The table is closed before the log-off and the reset of
// the network state.
void EngineSide::Close() {
  if (table_ != nullptr) db::CloseTable(table_);
  table_ = nullptr;
  db::ResetEngineGlobals();
  db::NetLogOff();
  db::ResetNetGlobals();
}

// Takes two engine calls: the name key gives a record number, then that record is read. `record`
// is left alone when the name is not found.
bool EngineSide::Lookup(const std::string& name, uint8_t* record) {
  int32_t number = 0;
  if (!db::LocateKeyShared(*table_, userdb::kNameKey, number,
                           userdb::PackedName(name, userdb::kNameKeyLength))) {
    return false;
  }
  return db::ReadRecordShared(*table_, number, record);
}

bool SqliteSide::Open(const LookupFiles& files, std::string* error) {
  Close();
  // The error text comes from the connection, so it is copied before Close releases it.
  if (sqlite3_open_v2(files.sqliteFile.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT record FROM users WHERE name = ?1", -1, &select_,
                         nullptr) != SQLITE_OK) {
    *error = std::string("sqlite: ") + (db_ ? sqlite3_errmsg(db_) : "cannot open");
    Close();
    return false;
  }
  return true;
}

// The statement goes before its connection. Both calls accept null, so this also serves a
// half-finished Open.
void SqliteSide::Close() {
  sqlite3_finalize(select_);
  select_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

bool SqliteSide::Lookup(const std::string& name, uint8_t* record) {
  // SQLITE_STATIC makes no copy of the name, which is enough because the caller's string outlives
  // the step below.
  sqlite3_bind_text(select_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  bool found = sqlite3_step(select_) == SQLITE_ROW &&
               sqlite3_column_bytes(select_, 0) == static_cast<int>(userdb::kUserRecordSize);
  // The blob's memory is valid only until the statement is reset, so the copy must come first. The
  // length check above keeps memcpy within the blob.
  if (found) std::memcpy(record, sqlite3_column_blob(select_, 0), userdb::kUserRecordSize);
  sqlite3_reset(select_);
  return found;
}

}  // namespace bench
