// Read-only inspection of a table's files, for the node check: nothing is
// written, no lock is taken, and closing leaves every file as it was.
#pragma once
#include <cstdint>
#include <string>

#include "db/table.h"

namespace db {

// What the head of a dialog file shows.
enum class DialogHead {
  kUnreadable,   // not found, or it cannot be read
  kNoCleanMark,  // an update left unfinished, or a damaged file
  kClean,
};
// The head of the dialog file `name`; *size := its length in bytes.
DialogHead InspectDialogFile(const std::string& name, int32_t* size);

// Byte 20 of the data file's header (non-zero: not closed properly); -1
// when the header cannot be read.
int DataFileCloseFlag(const std::string& dataName);

// Opens the data and index files of `fileSpec` read only, deny none, as a
// table that owns none of its headers (journal mode), so that
// CloseTableFiles writes none of them back; the dialog handle it also takes
// is a second read-only handle on the data file. Failure as OpenTableFiles.
bool OpenTableForInspection(Table*& table, const std::string& fileSpec);

// Record slots of the data file after its header slot.
int32_t DataRecordSlots(Table& table);

// An index walked in key order: every entry's order checked against the
// engine's key comparison, every record number inside the data file.
struct IndexVerify {
  enum Result {
    kSound,
    kSearchFailed,   // the walk could not start: Code
    kAdvanceFailed,  // a step after Entries entries failed: Code
    kOutOfOrder,     // entry Entries + 1 (of Record) is out of key order
    kRecordOutside,  // entry Entries + 1 refers to Record, not in 1..records
  };
  Result Outcome = kSound;
  int32_t Entries = 0;  // entries found sound
  int16_t Code = 0;
  int32_t Record = 0;
};
IndexVerify VerifyIndex(Table& table, int k, int32_t records);

}  // namespace db
