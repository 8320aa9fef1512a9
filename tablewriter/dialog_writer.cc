/*
 * Lays out dialog files as bytes in memory, a clean one in a single call and a journal record by
 * record. The builder's methods append to one shared vector and return the builder, so the order
 * of calls is the order in the file, after the lock byte set at construction.
 */
#include "tablewriter/dialog_writer.h"

namespace tablewriter {

Bytes CleanDialog(const Bytes& slots, uint8_t lockByte) {
  Bytes out{lockByte};
  AppendLE16(out, kCleanMark);
  out.insert(out.end(), slots.begin(), slots.end());
  return out;
}

JournalBuilder& JournalBuilder::Page(const JournalPage& page) {
  // The entry count is itself the record's tag, so no Tag call precedes it. Two entries with
  // 10-byte keys take 2 + 2 + 2 + 2 x 19 + 4 + 4 = 52 bytes.
  AppendLE16(bytes_, static_cast<uint16_t>(page.entries.size()));
  AppendLE16(bytes_, static_cast<uint16_t>(page.k));
  AppendLE16(bytes_, 0);
  for (const PageEntry& e : page.entries) AppendEntry(bytes_, page.keyLength, e);
  AppendLE32(bytes_, page.page);
  AppendLE32(bytes_, page.leftSubtree);
  return *this;
}

JournalBuilder& JournalBuilder::HeaderRecord(const JournalHeader& h) {
  AppendLE16(bytes_, kHeaderTag);
  AppendLE16(bytes_, 0);
  AppendLE16(bytes_, static_cast<uint16_t>(h.k));
  AppendLE32(bytes_, h.freeHead);
  AppendLE32(bytes_, h.freeCount);
  AppendLE32(bytes_, h.slotCount);
  AppendLE32(bytes_, h.slotSize);
  AppendLE32(bytes_, h.word20);
  bytes_.push_back(h.duplicates);
  bytes_.push_back(0);
  AppendLE32(bytes_, h.extra);
  AppendLE32(bytes_, h.link);
  return *this;
}

JournalBuilder& JournalBuilder::Tag(uint16_t tag) {
  AppendLE16(bytes_, tag);
  return *this;
}

JournalBuilder& JournalBuilder::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace tablewriter
