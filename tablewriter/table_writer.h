// Writes a table in the host's format: a data file (header slot, fixed-length
// records, a free chain of chosen slots) and an index file holding 1 to 5
// B-tree indexes, each built bottom-up from its sorted entries with a chosen
// page fill. Plain std file I/O; nothing here uses the engine.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tablewriter/page_bytes.h"

namespace tablewriter {

struct IndexEntry {
  std::string key;  // byte string; cut to the index's key length
  int32_t record = 0;
};

struct IndexSpec {
  int keyLength = 1;  // K, 1..30
  bool duplicates = false;
  int fill = kMaxEntries;  // entries per page, 2..62 (the root may hold fewer)
  std::vector<IndexEntry> entries;  // any order: sorted by key, then record
  std::vector<int32_t> freePages;   // free chain, head first; tree pages skip them
  int32_t extra = 0;                // header bytes 22-25
};

struct TableSpec {
  int32_t recordLength = 64;  // L, at least 26 (slot 0 holds the header)
  int32_t recordCount = 0;    // records 1..count
  // Fills record N (L bytes, zeroed). Default: N in bytes 0-3.
  std::function<void(int32_t record, uint8_t* bytes)> fillRecord;
  std::vector<int32_t> freeSlots;  // free chain, head first; links in bytes 0-3
  bool notClosedProperly = false;
  std::vector<IndexSpec> indexes;  // 0..5
};

struct IndexLayout {
  int32_t pageSize = 0;
  int32_t sectionOffset = 0;
  int32_t root = 0;
  int32_t treePages = 0;  // pages of the tree
  int levels = 0;         // 0 for an empty index
};

struct WriteResult {
  bool ok = false;
  std::string error;
  int32_t rowSize = 0;
  std::vector<IndexLayout> indexes;
};

// Writes both files (no index file when there is no index).
WriteResult WriteTable(const TableSpec& spec, const std::string& dataPath,
                       const std::string& indexPath);

// An index of K-byte keys "KEY01", "KEY02", ... for records 1..count, four
// entries a page; the records in `skip` get no key.
IndexSpec NumberedKeyIndex(int keyLength, int32_t count, const std::vector<int32_t>& skip = {});

// Writes bytes to a file, replacing it.
bool WriteBytes(const std::string& path, const Bytes& bytes);

}  // namespace tablewriter
