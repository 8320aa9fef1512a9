// The look-up benchmark's two sides over the same callers:
//   EngineSide  USERFILE opened for shared use (lock method 2, a real
//               station, OFD locks), LocateKeyShared then ReadRecordShared
//   SqliteSide  the same records in an SQLite file on disk, name indexed,
//               a prepared SELECT, the default rollback journal
// Files are written once per size under the benchmark directory and reused.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/table.h"

namespace bench {

struct LookupFiles {
  std::string dir;          // Linux directory of this size
  std::string userFile;     // DOS name of USERFILE (no extension)
  std::string sqliteFile;   // Linux path
  int32_t users = 0;
  int nameIndexLevels = 0;
};

// $LANTHORN_BENCH_DIR or /tmp/lanthorn-bench.
std::string BenchDirectory();
// Writes (or finds) the files for `users` callers; false with *error.
bool PrepareLookupFiles(int32_t users, LookupFiles* files, std::string* error);

// `count` caller names picked pseudo-randomly from the file, the same
// sequence on every run.
std::vector<std::string> PickNames(int32_t users, size_t count);

class EngineSide {
 public:
  // Logs on (method 2, station 7), builds the page buffers as the program
  // does for `pageBufferK` and opens the table.
  bool Open(const LookupFiles& files, int pageBufferK, std::string* error);
  void Close();
  ~EngineSide() { Close(); }
  // The caller's record into `record` (258 bytes); false when not found.
  bool Lookup(const std::string& name, uint8_t* record);
  db::Table* table() { return table_; }
  int pageBuffers() const { return buffers_; }

 private:
  db::Table* table_ = nullptr;
  int buffers_ = 0;
};

class SqliteSide {
 public:
  bool Open(const LookupFiles& files, std::string* error);
  void Close();
  ~SqliteSide() { Close(); }
  bool Lookup(const std::string& name, uint8_t* record);

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

}  // namespace bench
