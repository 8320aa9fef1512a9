// Key search and traversal over arbitrary data and index files: the table
// is opened if its headers pass, then every index is searched for a key
// from the input and walked to its end. The walk must end: no more steps
// than there are entry bytes in the index file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/db_status.h"
#include "db/engine_globals.h"
#include "db/key_search.h"
#include "db/page_cache.h"
#include "db/table.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"

using fuzz::Check;

namespace {

constexpr size_t kHeapBytes = 1 << 20;
constexpr int32_t kKeepFree = 1 << 18;  // page buffers take the rest
constexpr long kMinEntryBytes = 10;     // K + 9 with K = 1


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputParts input(data, size);
  const std::string dataFile = input.Part();
  const std::string indexFile = input.Part();
  const std::string key = input.Rest();

  platform::TempDir& dir = fuzz::FuzzDir();
  dir.WriteFile("T.DAT", dataFile);
  dir.WriteFile("T.IX", indexFile);
  platform::Heap heap(kHeapBytes);
  platform::Heap* savedHeap = platform::SetProgramHeap(&heap);
  db::ResetEngineGlobals();

  db::Table* table = nullptr;
  if (db::OpenTableFiles(table, dir.DosName("T"),
                         platform::kAccessReadWrite | platform::kShareDenyNone)) {
    db::AllocatePageBuffers(kKeepFree);
    const long maxSteps = static_cast<long>(indexFile.size()) / kMinEntryBytes + 1;
    for (int k = 1; k <= table->IndexCount; ++k) {
      int32_t record = 0;
      db::LocateKey(*table, k, &record, key);
      std::string found;
      long steps = 0;
      while (db::AdvanceKey(*table, k, &record, &found)) {
        Check(++steps <= maxSteps);
        Check(found.size() <= db::kMaxKeyBytes);
      }
    }
    db::CloseTableFiles(table);
    Check(table == nullptr);
  }
  db::ResetEngineGlobals();
  platform::SetProgramHeap(savedHeap);
  return 0;
}
