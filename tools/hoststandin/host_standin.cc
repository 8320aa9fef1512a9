/*
 * Plays a second writer of a shared table: it opens the table's files, locks them through the
 * dialog file, and writes changes. Open comes first, because the sizes and offsets it derives
 * place every later read, write and lock. Apply and Post take no lock themselves; the caller
 * brackets them with TakeExclusive and ReleaseExclusive. Apply saves the station slots, lays a
 * journal over them, writes pages, headers and records, and ends in PostSlots, which puts the
 * slots and the clean mark back. Post is the same ending without a journal.
 */
#include "tools/hoststandin/host_standin.h"

#include <unistd.h>

#include <algorithm>

#include "platform/dos/bytes.h"

namespace hoststandin {

using platform::DosHandle;
using platform::kDosOk;

namespace {

constexpr uint8_t kSharedMode = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr int32_t kHeaderBytes = tablewriter::kHeaderBytes;
constexpr int32_t kHeaderSlotSizeOffset = 12;
constexpr int32_t kHeaderIndexCountOffset = 16;
// Slots follow the lock byte (offset 0) and the two mark bytes (offsets 1 and 2).
constexpr int32_t kSlotArea = 3;
constexpr int32_t kMarkOffset = 1;
constexpr int32_t kMarkBytes = 2;
constexpr int32_t kDialogHeadBytes = 3;
constexpr int32_t kPageEntriesStart = 6;  // entry count and leftmost subtree
constexpr int32_t kFreeLinkBytes = 4;

int SlotBytes(int n) { return tablewriter::SlotSize(n); }

}  // namespace

// A short read counts as failure, so a true result means the whole buffer was filled.
bool HostStandIn::ReadAt(DosHandle h, int32_t offset, void* buffer, uint16_t count) {
  uint16_t got = 0;
  return dos_.Seek(h, offset, platform::kSeekSet, nullptr) == kDosOk &&
         dos_.Read(h, buffer, count, &got) == kDosOk && got == count;
}

bool HostStandIn::WriteAt(DosHandle h, int32_t offset, const void* buffer, uint16_t count) {
  uint16_t put = 0;
  return dos_.Seek(h, offset, platform::kSeekSet, nullptr) == kDosOk &&
         dos_.Write(h, buffer, count, &put) == kDosOk && put == count;
}

// Stops at the first failure and leaves the files opened so far to Close.
bool HostStandIn::Open(const std::string& base, int16_t station, int16_t maxStations) {
  station_ = station;
  maxStations_ = maxStations;
  if (dos_.Open(base + ".DAT", kSharedMode, &data_) != kDosOk) return false;
  if (dos_.Open(base + ".DIA", kSharedMode, &dialog_) != kDosOk) return false;
  uint8_t header[kHeaderBytes];
  if (!ReadAt(data_, 0, header, kHeaderBytes)) return false;
  recordLength_ = platform::GetI32(header + kHeaderSlotSizeOffset);
  indexCount_ = header[kHeaderIndexCountOffset];
  // The per-index arrays have six elements, used from 1 to 5, since k = 0 stands for the data
  // file. The limit also keeps the summary bit, n + 1, inside a byte.
  if (indexCount_ > 5) return false;
  if (indexCount_ == 0) return true;
  if (dos_.Open(base + ".IX", kSharedMode, &index_) != kDosOk) return false;
  rowSize_ = 0;
  // The index file is laid out in rows, one page of each index per row, and row 0 holds the
  // headers. With page sizes 512 and 1024, the sections start at 0 and 512 and a row is 1536
  // bytes, so page 2 of index 2 is at 2 * 1536 + 512 = 3584.
  for (int k = 1; k <= indexCount_; ++k) {
    sections_[k] = rowSize_;
    if (!ReadAt(index_, rowSize_, header, kHeaderBytes)) return false;
    pageSizes_[k] = platform::GetI32(header + kHeaderSlotSizeOffset);
    // Solves the page size for the key length: a page is its fixed start plus kMaxEntries entries,
    // each a key and its overhead.
    keyLengths_[k] =
        (pageSizes_[k] - kPageEntriesStart) / tablewriter::kMaxEntries - tablewriter::kEntryOverhead;
    rowSize_ += pageSizes_[k];
  }
  return true;
}

// Resetting each handle to -1 makes a second call harmless.
void HostStandIn::Close() {
  for (DosHandle* h : {&data_, &index_, &dialog_}) {
    if (*h >= 0) dos_.Close(*h);
    *h = -1;
  }
}

bool HostStandIn::TakeExclusive() {
  if (dos_.LockRegion(dialog_, 0, 1) != kDosOk) return false;
  // Slots are addressed by station number from 0, hence one more than maxStations_.
  const uint32_t area = static_cast<uint32_t>(SlotBytes(indexCount_) * (maxStations_ + 1));
  if (dos_.LockRegion(dialog_, kSlotArea, area) == kDosOk) return true;
  // Gives the first byte back, so a failed attempt holds nothing while the caller waits to retry.
  dos_.UnlockRegion(dialog_, 0, 1);
  return false;
}

bool HostStandIn::ReleaseExclusive() {
  const uint32_t area = static_cast<uint32_t>(SlotBytes(indexCount_) * (maxStations_ + 1));
  // Both unlocks run before the results are combined; a failure of the first must not skip the
  // second.
  bool a = dos_.UnlockRegion(dialog_, kSlotArea, area) == kDosOk;
  bool b = dos_.UnlockRegion(dialog_, 0, 1) == kDosOk;
  return a && b;
}

// The summary bit is set even for an empty update. With two indexes, a changed record and a
// changed page of index 1 give 8 + 1 + 2 = 11. A header with k = 0 sets bit 0, as records do.
uint8_t HostStandIn::ChangeBitsOf(const Update& update) const {
  uint8_t bits = static_cast<uint8_t>(1u << (indexCount_ + 1));
  if (!update.records.empty()) bits |= 1;
  for (const PageChange& page : update.pages) bits = static_cast<uint8_t>(bits | (1u << page.k));
  for (const auto& header : update.headers) bits = static_cast<uint8_t>(bits | (1u << header.k));
  return bits;
}

Bytes HostStandIn::Journal(const Update& update) const {
  tablewriter::JournalBuilder journal;
  for (const PageChange& change : update.pages) {
    tablewriter::JournalPage page;
    page.k = change.k;
    page.keyLength = keyLengths_[change.k];
    page.page = change.page;
    page.leftSubtree = change.leftSubtree;
    page.entries = change.entries;
    journal.Page(page);
  }
  for (const auto& header : update.headers) journal.HeaderRecord(header);
  journal.End();
  return journal.bytes();
}

bool HostStandIn::WritePage(const PageChange& change) {
  const int k = change.k;
  Bytes page = tablewriter::EncodePage(keyLengths_[k], change.leftSubtree, change.entries);
  // Only the entries in use go to the file, as the engine writes a page.
  const size_t used = kPageEntriesStart + change.entries.size() * (keyLengths_[k] + tablewriter::kEntryOverhead);
  const int32_t offset = change.page * rowSize_ + sections_[k];
  return WriteAt(index_, offset, page.data(), static_cast<uint16_t>(used));
}

bool HostStandIn::WriteHeader(const tablewriter::JournalHeader& h) {
  const int k = h.k;
  const DosHandle file = k == 0 ? data_ : index_;
  // The free item named by freeHead stores the link to the next one in its first four bytes. It is
  // written before the header that makes it the head of the chain.
  if (h.link != tablewriter::kNoLink) {
    uint8_t link[kFreeLinkBytes];
    platform::PutI32(link, h.link);
    const int32_t at = k == 0 ? h.freeHead * recordLength_ : h.freeHead * rowSize_ + sections_[k];
    if (!WriteAt(file, at, link, kFreeLinkBytes)) return false;
  }
  tablewriter::Header header;
  header.freeHead = h.freeHead;
  header.freeCount = h.freeCount;
  header.slotCount = h.slotCount;
  header.slotSize = h.slotSize;
  header.word16 = k == 0 ? (h.word20 & 0xFF) : h.word20;
  header.flag = k == 0 ? 0 : h.duplicates;
  header.extra = k == 0 ? 0 : h.extra;
  Bytes bytes = tablewriter::EncodeHeader(header);
  return WriteAt(file, k == 0 ? 0 : sections_[k], bytes.data(), kHeaderBytes);
}

bool HostStandIn::Apply(const Update& update, DieAt die) {
  // The journal overwrites the slots: keep them for the posting.
  Bytes slots;
  if (!ReadSlots(&slots)) return false;
  Bytes journal = Journal(update);
  // The journal takes the place of the mark from offset 1 on.
  if (!WriteAt(dialog_, kMarkOffset, journal.data() + 1, static_cast<uint16_t>(journal.size() - 1)))
    return false;
  if (die == DieAt::kAfterJournal) _exit(kDiedOnPurpose);
  bool first = true;
  for (const PageChange& change : update.pages) {
    if (!WritePage(change)) return false;
    // Fires only after a page was written; an update without pages runs to its end.
    if (first && die == DieAt::kAfterFirstPage) _exit(kDiedOnPurpose);
    first = false;
  }
  for (const auto& header : update.headers)
    if (!WriteHeader(header)) return false;
  for (const auto& [record, bytes] : update.records)
    if (!WriteAt(data_, record * recordLength_, bytes.data(), static_cast<uint16_t>(bytes.size())))
      return false;
  // Must come last: it writes the clean mark over the journal. An earlier return leaves the
  // journal in place.
  return PostSlots(slots, ChangeBitsOf(update));
}

bool HostStandIn::ReadSlots(Bytes* slots) {
  const int32_t area = SlotBytes(indexCount_) * (maxStations_ + 1);
  slots->assign(area, 0);
  uint8_t head[kDialogHeadBytes];
  // A dialog file without the mark has no valid slots: start from zeros.
  if (!ReadAt(dialog_, 0, head, kDialogHeadBytes) || platform::GetU16(head + kMarkOffset) != tablewriter::kCleanMark)
    return true;
  // A file too short for the whole area gives zeros throughout, not a partial set of slots.
  if (!ReadAt(dialog_, kSlotArea, slots->data(), static_cast<uint16_t>(area))) slots->assign(area, 0);
  return true;
}

bool HostStandIn::Post(uint8_t changes) {
  Bytes slots;
  return ReadSlots(&slots) && PostSlots(slots, changes);
}

// The buffer begins at file offset 1, leaving the lock byte alone, so slot s sits at 2 + s * z
// here and at 3 + s * z in the file. Slot 0 is copied back unchanged.
bool HostStandIn::PostSlots(const Bytes& slots, uint8_t changes) {
  const int z = SlotBytes(indexCount_);
  Bytes buffer(kMarkBytes, 0);
  buffer.insert(buffer.end(), slots.begin(), slots.end());
  for (int s = 1; s <= maxStations_; ++s) {
    uint8_t* slot = buffer.data() + kMarkBytes + s * z;
    if (s == station_)
      std::fill(slot, slot + z, 0);
    else
      slot[0] = static_cast<uint8_t>(slot[0] | changes);
  }
  platform::PutU16(buffer.data(), tablewriter::kCleanMark);
  if (!WriteAt(dialog_, kMarkOffset, buffer.data(), static_cast<uint16_t>(buffer.size())))
    return false;
  // A journal may have been longer than the slot area: cut it off.
  uint16_t none = 0;
  // A DOS write of zero bytes sets the file's end at the current position, which WriteAt has just
  // left behind the last slot.
  return dos_.Write(dialog_, buffer.data(), 0, &none) == kDosOk;
}

}  // namespace hoststandin
