// Byte images of the host's table structures, written from their layouts
// independently of the engine (so tests compare the two):
//
// File header, 26 bytes (data file at 0, index k at its section of row 0):
//   0 free head | 4 free count | 8 slot count | 12 slot size (L or Pk)
//   16 data: index count, index: root | 20 data: not-closed flag,
//   index: duplicates | 21 unused | 22 index: extra
//
// Index page, Pk = 6 + 62 x (K + 9) bytes:
//   0 entry count (16-bit) | 2 leftmost subtree |
//   6 + (i-1) x (K+9): record (4), subtree (4), key length byte, K key bytes
//
// All numbers little-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tablewriter {

using Bytes = std::vector<uint8_t>;

constexpr int kHeaderBytes = 26;
constexpr int kMaxEntries = 62;
constexpr int kEntryOverhead = 9;
constexpr int kMaxKeyLength = 30;

constexpr int32_t PageSize(int keyLength) { return 6 + kMaxEntries * (keyLength + kEntryOverhead); }

struct Header {
  int32_t freeHead = 0;
  int32_t freeCount = 0;
  int32_t slotCount = 0;
  int32_t slotSize = 0;
  int32_t word16 = 0;  // index count or root
  uint8_t flag = 0;    // not closed properly, or duplicates
  int32_t extra = 0;
};

struct PageEntry {
  int32_t record = 0;
  int32_t subtree = 0;
  std::string key;  // cut to K; the length byte says its length
};

void PutLE16(uint8_t* p, uint16_t v);
void PutLE32(uint8_t* p, uint32_t v);
void AppendLE16(Bytes& out, uint16_t v);
void AppendLE32(Bytes& out, uint32_t v);

Bytes EncodeHeader(const Header& header);
// The Pk bytes of a page (bytes after the last entry zero). At most 62
// entries; a key longer than K is cut.
Bytes EncodePage(int keyLength, int32_t leftSubtree, const std::vector<PageEntry>& entries);
// One entry in disk form: K + 9 bytes.
void AppendEntry(Bytes& out, int keyLength, const PageEntry& entry);

}  // namespace tablewriter
