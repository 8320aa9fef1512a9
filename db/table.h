// Open tables: the in-memory Table and FileControl records, the open-table
// registry, and the single-process open and close of a table's data and
// index files. Layout of the files (see file_header.h, index_page.h):
//
//   data file   slot N (record N) at N x L; slot 0 holds the header
//   index file  n indexes of page sizes P1..Pn side by side in rows:
//               R = P1 + ... + Pn, Sk = P1 + ... + P(k-1),
//               page p of index k at p x R + Sk, Pk bytes;
//               row 0 holds the index headers (26 bytes at Sk)
//
// A Table, its FileControl array and its registry entry are blocks of the
// program heap (platform::ProgramHeap), checked before they are taken.
#pragma once
#include <cstdint>
#include <string>

#include "db/db_file.h"
#include "db/index_page.h"

namespace db {

struct ShareState;  // shared-access state of a table opened by OpenTable

constexpr int kMaxIndexes = 5;
constexpr int kSearchPathLevels = 8;
constexpr int32_t kMaxRecordLength = 65520;
constexpr int32_t kMinRecordLength = 4;  // room for the free-chain link

struct SearchPathEntry {
  int32_t Page = 0;
  uint8_t Position = 0;  // 0 = before entry 1, p = at entry p
};

struct SearchPath {
  SearchPathEntry Entries[kSearchPathLevels];  // Entries[0] is level 1 (root)
  uint8_t Depth = 0;                           // 0 to 8
  bool PathValid = false;
};

struct FileControl {
  int32_t FreeHead = 0;   // header bytes 0-3
  int32_t FreeCount = 0;  // header bytes 4-7
  int32_t SlotCount = 0;  // header bytes 8-11
  int32_t SlotSize = 0;   // header bytes 12-15: L or Pk
  int32_t Root = 0;       // index header bytes 16-19
  bool Duplicates = false;  // index header byte 20
  int32_t Extra = 0;      // index header bytes 22-25
  bool HeaderModified = false;
  uint8_t KeyLength = 0;      // K (indexes only)
  int32_t SectionOffset = 0;  // Sk (indexes only)
  SearchPath Path;
};

struct Table {
  DbFile DataFile;
  DbFile IndexFile;   // not opened when there is no index
  DbFile DialogFile;  // opened by the shared open only
  int8_t IndexCount = 0;
  int32_t RowSize = 0;
  FileControl* Files = nullptr;  // [0] data file, [k] index k; n + 1 entries
  bool JournalMode = false;
  ShareState* Share = nullptr;
};

// Open-table registry: every open table in the order of opening.
struct RegistryEntry {
  Table* table = nullptr;
  RegistryEntry* next = nullptr;
};
bool IsRegisteredTable(const Table* table);
// The first entry (nullptr when no table is open); walk along next.
RegistryEntry* FirstRegistryEntry();

// Opens the data and index files named by the file spec with the DOS open
// mode, checks the headers and registers the table. On failure `table` is
// left as it was and DbStatus holds the code.
bool OpenTableFiles(Table*& table, const std::string& fileSpec, uint8_t mode);
// Writes back what an owning table owes its files, closes the files, frees
// the table and empties the reference.
bool CloseTableFiles(Table*& table);

// Reads header k (0 = data file) into Files[k]. For k = 0 it sets
// IndexCount and reports byte 20 (not closed properly) in *closeFlag. A
// header that would change the open table's shape is refused, leaving Files
// as it was: for k = 0 an index count other than the table's (10060) or a
// bad record length (10065); for k > 0 a page size other than the index's
// (10120).
bool ReadFileHeader(Table& table, int k, uint8_t* closeFlag = nullptr);
// Writes Files[k] back; for k = 0 `flag` goes into byte 20.
bool WriteFileHeader(Table& table, int k, uint8_t flag);
// Puts a slot of file k at the head of its free chain.
bool PushFreeSlot(Table& table, int32_t slot, int k);

// Offset of page `page` of index k, or -1 when it lies beyond a 32-bit file
// offset (the page is then past the end of any file).
int32_t PageOffset(const Table& table, int k, int32_t page);

}  // namespace db
