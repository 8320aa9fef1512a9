/*
 * Gives each engine test its own heap, fresh globals and, on request, DOS services that can fail,
 * then puts the earlier ones back. It also writes, opens and damages table files and builds sample
 * indexes.
 */
#include "db/engine_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace db {

EngineTest::EngineTest() {
  savedHeap_ = platform::SetProgramHeap(&heap_);
  ResetEngineGlobals();
}

// Tables and page buffers are released while the test's heap is still installed, because they were
// allocated from it. The loop ends because closing removes the entry.
EngineTest::~EngineTest() {
  while (RegistryEntry* e = FirstRegistryEntry()) {
    Table* t = e->table;
    CloseTableFiles(t);
  }
  ResetEngineGlobals();
  if (faulty_) platform::SetDos(savedDos_);
  platform::SetProgramHeap(savedHeap_);
}

// Later calls return the same object, so savedDos_ keeps the services found before the first call.
platform::FaultyDos& EngineTest::Faulty() {
  if (!faulty_) {
    faulty_ = std::make_unique<platform::FaultyDos>();
    savedDos_ = platform::SetDos(faulty_.get());
  }
  return *faulty_;
}

tablewriter::WriteResult EngineTest::Write(const tablewriter::TableSpec& spec,
                                           const std::string& name) {
  auto result = tablewriter::WriteTable(spec, dir_.Linux(name + ".DAT"), dir_.Linux(name + ".IX"));
  EXPECT_TRUE(result.ok) << result.error;
  return result;
}

Table* EngineTest::Open(const std::string& name) {
  Table* t = nullptr;
  OpenTableFiles(t, dir_.DosName(name),
                 platform::kAccessReadWrite | platform::kShareDenyNone);
  return t;
}

uint16_t EngineTest::AllocateBuffers(int count) {
  // The argument is the heap space to leave free: for 8 buffers of 2448 bytes, the free total less
  // 19584.
  int32_t keep = static_cast<int32_t>(platform::ProgramHeap().TotalFree() - count * kBufferFootprint);
  return AllocatePageBuffers(keep);
}

void EngineTest::Patch(const std::string& file, size_t offset, const std::string& bytes) {
  // Opening with both in and out keeps the existing contents; out alone would empty the file.
  std::fstream f(dir_.Linux(file), std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good()) << file;
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void EngineTest::Truncate(const std::string& file, size_t length) {
  ASSERT_EQ(truncate(dir_.Linux(file).c_str(), static_cast<off_t>(length)), 0);
}

std::string SampleKey(int i) {
  char key[16];
  // Zero padding makes text order follow number order: K00002 sorts before K00010.
  std::snprintf(key, sizeof key, "K%05d", i);
  return key;
}

tablewriter::IndexSpec SampleIndex(int keyLength, int count, int fill) {
  tablewriter::IndexSpec index;
  index.keyLength = keyLength;
  index.fill = fill;
  for (int i = 1; i <= count; ++i) index.entries.push_back({SampleKey(i), i});
  return index;
}

}  // namespace db
