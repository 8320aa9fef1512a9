// Test fixture for the record engine: a temporary drive C:, a heap of its
// own, fresh engine globals, tables written by the table writer, and
// optional fault-injecting DOS services.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/db_status.h"
#include "db/engine_globals.h"
#include "db/table.h"
#include "platform/dos/dos.h"
#include "platform/dos/fake_dos.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"
#include "tablewriter/table_writer.h"

namespace db {

// What one page buffer really takes from the heap (2443 rounded to 8).
constexpr size_t kBufferFootprint =
    (kPageBufferHeapBytes + platform::Heap::kGranularity - 1) / platform::Heap::kGranularity *
    platform::Heap::kGranularity;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  // Installs FaultyDos (forwarding to the Linux services) for the rest of
  // the test.
  platform::FaultyDos& Faulty();

  // Writes NAME.DAT / NAME.IX in the temporary directory.
  tablewriter::WriteResult Write(const tablewriter::TableSpec& spec, const std::string& name = "T");
  // OpenTableFiles of NAME (read/write, deny none); nullptr on failure.
  Table* Open(const std::string& name = "T");
  // Exactly `count` page buffers.
  uint16_t AllocateBuffers(int count);
  // Overwrites bytes of a file in the temporary directory.
  void Patch(const std::string& file, size_t offset, const std::string& bytes);
  void Truncate(const std::string& file, size_t length);
  std::string FileBytes(const std::string& file) { return dir_.ReadFile(file); }

  platform::TempDir dir_;

 private:
  platform::Heap heap_{1 << 20};
  platform::Heap* savedHeap_ = nullptr;
  std::unique_ptr<platform::FaultyDos> faulty_;
  platform::DosServices* savedDos_ = nullptr;
};

// Key of entry i in the sample trees: "K" and five digits.
std::string SampleKey(int i);
// An index of `count` entries SampleKey(i) -> record i (i = 1..count).
tablewriter::IndexSpec SampleIndex(int keyLength, int count, int fill);

}  // namespace db
