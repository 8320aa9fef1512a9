// Locked access with retry: a table as its owner sees it. Each engine
// operation that can meet another node's lock (open, key search, record
// read) is repeated while the engine reports a lock conflict (error class
// 2), with a counter on the top screen row and a 100 ms pause between
// attempts, up to RetryLimit attempts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace db {
struct Table;
}

namespace userdb {

// Codes the layer itself puts into LastError (outside the engine's range).
constexpr int32_t kAccessNoDataFile = 40000;  // open: data file missing or a directory
constexpr int32_t kAccessNotOpen = 40001;     // find or read on a table that is not open

constexpr size_t kTableFileNameLength = 76;
constexpr size_t kMaxKeyText = 30;

// Key builder: (key out, record in, key number).
using KeyBuilder = void (*)(std::string& key, const uint8_t* record, int keyNumber);

struct TableAccess {
  std::string TableFileName;  // directory and base name, no extension
  db::Table* TableHandle = nullptr;
  bool LastOk = true;
  int32_t LastError = 0;
  bool TableIsOpen = false;
  uint8_t TableOpenMode = 0;  // 2: journaled open; other: plain open
  KeyBuilder BuildKey = nullptr;
};

constexpr uint8_t kJournaledOpenMode = 2;

// Layer-wide state: the three retry counters (0 between operations) and the
// limit. Owned by this layer; tests reset it.
struct RetryState {
  uint8_t OpenRetries = 0;
  uint8_t SearchRetries = 0;
  uint8_t ReadRetries = 0;
  uint16_t RetryLimit = 100;  // below 256: the counters are bytes
};
RetryState& Retries();
void ResetRetriesForTest();

// Screen row, column end and attribute of the retry counter, and the pause.
constexpr int kRetryRow = 1;
constexpr int kRetryEndColumn = 80;  // text starts at 80 minus its length
constexpr uint8_t kRetryAttr = 0x78;
constexpr uint32_t kRetryPauseMs = 100;
constexpr const char* kRetryText = "Database Lock Retry # ";

// After an attempt: true to accept it, false to repeat it.
bool RetryDecision(uint8_t& counter);

void TableAccessInit(TableAccess& access, const std::string& fileName, KeyBuilder buildKey,
                     uint8_t openMode);
bool TableAccessOpen(TableAccess& access);
// Builds key k from the record, searches it and reads the record found into
// the same storage (`size` bytes). The result is left for TableAccessStatusOk.
void TableAccessFind(TableAccess& access, int keyNumber, uint8_t* record, size_t size);
// Reads record `reference` into `size` bytes of storage. A data file whose
// records are longer than the storage gives the first `size` bytes; a shorter
// one leaves the rest of the storage zero.
bool TableAccessRead(TableAccess& access, int32_t reference, uint8_t* record, size_t size);
bool TableAccessStatusOk(TableAccess& access);

}  // namespace userdb
