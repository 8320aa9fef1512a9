/*
 * Reads the configuration record once through a block of the program heap and keeps a decoded copy
 * for the rest of the run. LoadConfigRecord fills the shared state only after ReadRecordZero
 * succeeds; Config then returns a reference into that state, so ReleaseConfigRecord turns what its
 * holders see to zeros. Release needs the same program heap installed as the load did.
 */
#include "host/config_record.h"

#include <cstring>

#include "host/shared_file.h"
#include "platform/dos/bytes.h"
#include "platform/dos/dos.h"
#include "platform/process/heap.h"
#include "toolkit/crt.h"

namespace host {
namespace {

ConfigState g_config;

// Opens the file in the typed-file open mode in force and reads record 0;
// the first error of open, read and close.
platform::DosError ReadRecordZero(uint8_t* block) {
  platform::DosServices& dos = platform::Dos();
  platform::DosHandle handle = -1;
  platform::DosError error = dos.Open(kConfigFileName, TypedFileMode(), &handle);
  if (error != platform::kDosOk) return error;
  uint16_t got = 0;
  error = dos.Read(handle, block, static_cast<uint16_t>(kConfigRecordSize), &got);
  // A read at the end of a file can succeed with fewer bytes than asked, so the count is tested
  // too. A file of 11768 bytes fails here.
  if (error == platform::kDosOk && got < kConfigRecordSize) error = kReadPastEnd;
  // Closes after a failed read as well, so no handle is lost; the read's error takes precedence
  // over the close's.
  platform::DosError closeError = dos.Close(handle);
  return error != platform::kDosOk ? error : closeError;
}

}  // namespace

ConfigRecord ConfigRecord::Decode(const uint8_t* bytes) {
  ConfigRecord record;
  std::memcpy(record.bytes_.data(), bytes, kConfigRecordSize);
  return record;
}

std::string ConfigRecord::Encode() const {
  return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

std::string ConfigRecord::Dir(size_t offset) const {
  return platform::GetPascalString(bytes_.data() + offset, kConfigDirLength);
}

void ConfigRecord::SetDir(size_t offset, const std::string& dir) {
  platform::PutPascalString(bytes_.data() + offset, kConfigDirLength, dir);
}

ConfigState& ConfigStore() { return g_config; }

bool LoadConfigRecord() {
  if (g_config.Loaded) return true;
  if (!toolkit::FileIsPresent(kConfigFileName)) return false;
  platform::Heap& heap = platform::ProgramHeap();
  // Asks for the largest single block, since a sufficient total may be split into pieces.
  if (heap.LargestFreeBlock() < kConfigRecordSize) return false;
  auto* block = static_cast<uint8_t*>(heap.Allocate(kConfigRecordSize));
  if (block == nullptr) return false;
  if (ReadRecordZero(block) != platform::kDosOk) {
    heap.Free(block, kConfigRecordSize);
    return false;
  }
  g_config.Block = block;
  g_config.Record = ConfigRecord::Decode(block);
  g_config.Loaded = true;
  return true;
}

void ReleaseConfigRecord() {
  // The block is null before a load and after a test install, so repeated calls are harmless.
  if (g_config.Block != nullptr) platform::ProgramHeap().Free(g_config.Block, kConfigRecordSize);
  g_config.Block = nullptr;
  g_config.Record = ConfigRecord();
  g_config.Loaded = false;
}

const ConfigRecord& Config() { return g_config.Record; }

void SetConfigForTest(const ConfigRecord& record) {
  // Frees a block from an earlier load before the record is replaced.
  ReleaseConfigRecord();
  g_config.Record = record;
  g_config.Loaded = true;
}

void ResetConfigForTest() { ReleaseConfigRecord(); }

}  // namespace host
