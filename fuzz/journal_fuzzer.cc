// Journal replay over arbitrary dialog files: a small table written by the
// table writer, the input as its dialog file, and the shared open that
// replays whatever journal it finds. An open that succeeds must leave a
// table whose index can be walked to its end and closed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/db_status.h"
#include "db/engine.h"
#include "db/engine_globals.h"
#include "db/key_search.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "db/shared_table.h"
#include "fuzz/fuzz_support.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"
#include "tablewriter/table_writer.h"

using fuzz::Check;

namespace {

constexpr size_t kHeapBytes = 1 << 20;
constexpr int32_t kKeepFree = 1 << 18;
constexpr uint8_t kDosLocking = 2;
constexpr int16_t kStation = 3;
constexpr int kKeyLength = 10;
constexpr int kRecords = 12;
constexpr long kMaxSteps = 1 << 16;


// The table's data and index files, written once.
struct TableBytes {
  std::string data;
  std::string index;
};
const TableBytes& Sample() {
  static const TableBytes bytes = [] {
    tablewriter::TableSpec spec;
    spec.recordLength = 32;
    spec.recordCount = kRecords;
    spec.indexes.push_back(tablewriter::NumberedKeyIndex(kKeyLength, kRecords));
    platform::TempDir& dir = fuzz::FuzzDir();
    tablewriter::WriteResult result =
        tablewriter::WriteTable(spec, dir.Linux("J.DAT"), dir.Linux("J.IX"));
    if (!result.ok) __builtin_trap();
    return TableBytes{dir.ReadFile("J.DAT"), dir.ReadFile("J.IX")};
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TableBytes& sample = Sample();
  platform::TempDir& dir = fuzz::FuzzDir();
  dir.WriteFile("J.DAT", sample.data);
  dir.WriteFile("J.IX", sample.index);
  dir.WriteFile("J.DIA", std::string(reinterpret_cast<const char*>(data), size));

  platform::Heap heap(kHeapBytes);
  platform::Heap* savedHeap = platform::SetProgramHeap(&heap);
  db::ResetNetGlobals();
  db::ResetEngineGlobals();
  db::LockMethod() = kDosLocking;
  db::StationNumber() = kStation;
  Check(db::NetLogOn(true));
  db::AllocatePageBuffers(kKeepFree);

  db::Table* table = nullptr;
  if (db::OpenTable(table, dir.DosName("J"))) {
    for (int k = 1; k <= table->IndexCount; ++k) {
      int32_t record = 0;
      std::string key;
      db::LocateKey(*table, k, &record, "KEY01");
      long steps = 0;
      while (db::AdvanceKey(*table, k, &record, &key)) Check(++steps <= kMaxSteps);
    }
    db::CloseTable(table);
    Check(table == nullptr);
  } else {
    Check(!db::DbStatus().DbOk);
    Check(db::FirstRegistryEntry() == nullptr);
  }
  db::CloseAllTables();
  db::ResetEngineGlobals();
  db::ResetNetGlobals();
  platform::SetProgramHeap(savedHeap);
  return 0;
}
