// A stand-in for the host BBS as a writer of a shared table, for tests: it
// opens the table's files with its own DOS services (its own open files, so
// its locks are another node's), takes the table exclusively the way the
// host does (the dialog file's lock byte, then the whole slot area),
// changes pages, headers and records under a recovery journal, and posts
// its change set to the other stations. It can also die half-way, leaving
// the journal behind.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_linux.h"
#include "tablewriter/dialog_writer.h"
#include "tablewriter/page_bytes.h"

namespace hoststandin {

using tablewriter::Bytes;

// A page of index k replaced by a page with these entries.
struct PageChange {
  int k = 1;
  int32_t page = 0;
  int32_t leftSubtree = 0;
  std::vector<tablewriter::PageEntry> entries;
};

struct Update {
  std::vector<PageChange> pages;
  std::vector<tablewriter::JournalHeader> headers;  // with an optional free link
  std::vector<std::pair<int32_t, Bytes>> records;   // record N := bytes (L of them)
};

enum class DieAt {
  kNever,
  kAfterJournal,    // journal written, no page written
  kAfterFirstPage,  // journal and the first page written
};

// Exit code of a stand-in process that died on purpose.
constexpr int kDiedOnPurpose = 3;

class HostStandIn {
 public:
  // `base`: the table's DOS name without extension (e.g. "C:\USERFILE").
  bool Open(const std::string& base, int16_t station, int16_t maxStations);
  void Close();

  // One attempt each, like a writer that retries on its own schedule.
  bool TakeExclusive();
  bool ReleaseExclusive();
  // With the table taken: journal, pages, headers, records; then the change
  // set posted to every other station and the clean mark written. With a
  // DieAt other than kNever the process ends (_exit) at that point, its
  // locks going with it.
  bool Apply(const Update& update, DieAt die = DieAt::kNever);
  // ORs `changes` into every other station's slot, empties this station's
  // and writes the clean mark.
  bool Post(uint8_t changes);

  // The change bits an update makes: data file bit 0, index k bit k, and
  // the summary bit n + 1.
  uint8_t ChangeBitsOf(const Update& update) const;
  int indexCount() const { return indexCount_; }
  int keyLength(int k) const { return keyLengths_[k]; }

 private:
  bool ReadAt(platform::DosHandle h, int32_t offset, void* buffer, uint16_t count);
  bool WriteAt(platform::DosHandle h, int32_t offset, const void* buffer, uint16_t count);
  bool WritePage(const PageChange& change);
  bool WriteHeader(const tablewriter::JournalHeader& header);
  Bytes Journal(const Update& update) const;
  bool ReadSlots(Bytes* slots);
  bool PostSlots(const Bytes& slots, uint8_t changes);

  platform::LinuxDos dos_;
  platform::DosHandle data_ = -1, index_ = -1, dialog_ = -1;
  int16_t station_ = 0, maxStations_ = 0;
  int indexCount_ = 0;
  int32_t recordLength_ = 0;
  int32_t rowSize_ = 0;
  int32_t sections_[6] = {};
  int keyLengths_[6] = {};
  int32_t pageSizes_[6] = {};
};

}  // namespace hoststandin
