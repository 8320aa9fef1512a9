/*
 * Turns headers, entries and pages into fixed-size byte images by shifting numbers out low byte
 * first, whatever the machine's own byte order. The Put functions overwrite bytes the caller
 * already has room for, the Append functions grow the vector, and EncodePage builds its page from
 * AppendEntry.
 */
#include "tablewriter/page_bytes.h"

#include <algorithm>

namespace tablewriter {

void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendLE16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendLE32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes EncodeHeader(const Header& h) {
  // Zeroed at full size first, as byte 21 is not set below.
  Bytes out(kHeaderBytes, 0);
  PutLE32(&out[0], h.freeHead);
  PutLE32(&out[4], h.freeCount);
  PutLE32(&out[8], h.slotCount);
  PutLE32(&out[12], h.slotSize);
  PutLE32(&out[16], h.word16);
  out[20] = h.flag;
  PutLE32(&out[22], h.extra);
  return out;
}

void AppendEntry(Bytes& out, int keyLength, const PageEntry& e) {
  AppendLE32(out, e.record);
  AppendLE32(out, e.subtree);
  size_t n = std::min<size_t>(e.key.size(), keyLength);
  out.push_back(static_cast<uint8_t>(n));
  // Writes keyLength bytes even for a shorter key, so entries keep one stride: with keyLength 2,
  // "C" becomes 1, 'C', 0.
  for (int i = 0; i < keyLength; ++i) {
    out.push_back(static_cast<size_t>(i) < n ? static_cast<uint8_t>(e.key[i]) : 0);
  }
}

Bytes EncodePage(int keyLength, int32_t leftSubtree, const std::vector<PageEntry>& entries) {
  Bytes out;
  out.reserve(PageSize(keyLength));
  // The stored count and the loop share this limit, so of 70 entries the first 62 are written and
  // counted.
  size_t m = std::min<size_t>(entries.size(), kMaxEntries);
  AppendLE16(out, static_cast<uint16_t>(m));
  AppendLE32(out, leftSubtree);
  for (size_t i = 0; i < m; ++i) AppendEntry(out, keyLength, entries[i]);
  out.resize(PageSize(keyLength), 0);
  return out;
}

}  // namespace tablewriter
