// Dialog files in the host's format.
//
// Clean:    0 lock byte | 1 the mark 2000 (16-bit) | 3 + s x Z slot of
//           station s, for s = 0..M (Z = (n + 1) div 8 + 1 bytes)
// Journal:  0 lock byte | 1 records, each after a 16-bit tag, optionally
//           ended by the tag 2000:
//   tag m (1..62), page record: k (2) | unused (2) | m entries in disk form
//                  (K + 9 each) | page number (4) | leftmost subtree (4)
//   tag 1000, header record, 34 bytes: unused (2) | file k (2) | free head |
//                  free count | slot count | slot size | index count (first
//                  byte) or root | duplicates (1) | unused (1) | extra (4) |
//                  free-chain link for the slot named as free head, -2: none
#pragma once
#include <cstdint>
#include <vector>

#include "tablewriter/page_bytes.h"

namespace tablewriter {

constexpr uint16_t kCleanMark = 2000;
constexpr uint16_t kHeaderTag = 1000;
constexpr int32_t kNoLink = -2;

constexpr int SlotSize(int indexCount) { return (indexCount + 1) / 8 + 1; }

// Lock byte, mark, then the slots' bytes as given (Z x (M + 1) bytes).
Bytes CleanDialog(const Bytes& slots, uint8_t lockByte = 0);

struct JournalPage {
  int k = 1;
  int keyLength = 1;
  int32_t page = 0;
  int32_t leftSubtree = 0;
  std::vector<PageEntry> entries;  // 1..62
};

struct JournalHeader {
  int k = 0;  // 0 data file, 1..n index
  int32_t freeHead = 0;
  int32_t freeCount = 0;
  int32_t slotCount = 0;
  int32_t slotSize = 0;
  int32_t word20 = 0;  // data: index count in the first byte; index: root
  uint8_t duplicates = 0;
  int32_t extra = 0;
  int32_t link = kNoLink;
};

class JournalBuilder {
 public:
  explicit JournalBuilder(uint8_t lockByte = 0) { bytes_.push_back(lockByte); }
  JournalBuilder& Page(const JournalPage& page);
  JournalBuilder& HeaderRecord(const JournalHeader& header);
  JournalBuilder& Tag(uint16_t tag);  // any raw tag (2000 ends the journal)
  JournalBuilder& End() { return Tag(kCleanMark); }
  JournalBuilder& Raw(const Bytes& bytes);
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace tablewriter
