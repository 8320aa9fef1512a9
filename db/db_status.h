// The engine's status pair and every code the engine sets.
//
// Every public engine operation starts with ClearDbStatus; a failing step
// sets DbOk := false and DbErrorCode := its code together (SetDbError).
// Callers look at DbErrorCode, or its class, only when DbOk is false.
#pragma once
#include <cstdint>
#include <string>

namespace db {

struct DbStatusPair {
  bool DbOk = true;
  int16_t DbErrorCode = 0;
};

// The process-wide pair (lives in EngineGlobals, engine_globals.h).
DbStatusPair& DbStatus();

void ClearDbStatus();
// DbOk := false, DbErrorCode := code.
void SetDbError(int16_t code);
// The class of the current DbErrorCode: 0, 1, 2, 3, 4 or 99.
int16_t DbErrorClass();
// The class of any code (the same table).
int16_t ErrorClassOf(int16_t code);
// "engine error 10010 (index file not opened, or not closed properly)"; the
// number alone for a code without a description.
std::string DbErrorText(int16_t code);

// Error classes.
constexpr int16_t kClassNone = 0;
constexpr int16_t kClassNotFound = 1;     // key not found, end of index ...
constexpr int16_t kClassLockConflict = 2; // retried by the user database
constexpr int16_t kClassUnused = 3;       // 10001-10009: no code falls here
constexpr int16_t kClassFailure = 4;      // other failures, not retried
constexpr int16_t kClassUnclassified = 99;

// Codes, with their class and what raises them.
constexpr int16_t kDbOk = 0;
constexpr int16_t kDbCreatePathNotFound = 9900;  // 4  create: DOS 3
constexpr int16_t kDbNoHandle = 9901;            // 4  create/open: DOS 4
constexpr int16_t kDbFileNotFound = 9903;        // 4  open/erase: DOS 2 or 3; no data file
constexpr int16_t kDbInvalidHandle = 9904;       // 4  DOS 6; DbCommit duplicate not closed
constexpr int16_t kDbTooFewBuffers = 10000;      // 4  fewer than 8 page buffers
constexpr int16_t kDbTableDamaged = 10010;       // 4  index file not opened; not closed properly
constexpr int16_t kDbAlreadyOpen = 10011;        // 4  table reference already open
constexpr int16_t kDbNoMemoryControl = 10030;    // 4  no heap for the FileControl records
constexpr int16_t kDbBadIndexCount = 10060;      // 4  data header: index count outside 0-5
// Data header: record length below 4 or above 65520 (a record must hold
// the 4-byte free-chain link and fit one real-mode transfer).
constexpr int16_t kDbBadRecordLength = 10065;    // 4
constexpr int16_t kDbShortRead = 10070;          // 4  fewer bytes read; past the end of a file
constexpr int16_t kDbShortWrite = 10075;         // 4  fewer bytes written (disk full)
constexpr int16_t kDbTableNotOpen = 10080;       // 4  closing a table that is not open
constexpr int16_t kDbNoMemoryTable = 10100;      // 4  no heap for the table or registry entry
constexpr int16_t kDbBadPageSize = 10120;        // 4  page size not 6 + 62 x (K + 9), K 1-30
// A table file holds what cannot be valid: an index page whose entry count
// is outside 0 to 62, a page or slot number below 1 where one is needed, or
// a tree deeper than the 8-level search path (which is also how a subtree
// cycle ends).
constexpr int16_t kDbCorruptFile = 10130;        // 4
constexpr int16_t kDbDosFailure = 10140;         // 4  other DOS error; critical error
constexpr int16_t kDbInvalidAccess = 10150;      // 4  open: DOS 12
constexpr int16_t kDbCloseFailed = 10160;        // 4  a step of closing a table failed
constexpr int16_t kDbAdvanceBadIndex = 10172;    // 4  AdvanceKey: index number outside 1-n
constexpr int16_t kDbLocateBadIndex = 10174;     // 4  LocateKey: index number outside 1-n
constexpr int16_t kDbJournalFailed = 10180;      // 4  journal cannot be replayed
constexpr int16_t kDbKeyNotFound = 10200;        // 1  LocateKey: no entry has the key
constexpr int16_t kDbPartialRecord = 10205;      // 1  record read without its first 4 bytes
constexpr int16_t kDbEndOfIndex = 10250;         // 1  AdvanceKey: no further entry
constexpr int16_t kDbNoPosition = 10255;         // 1  AdvanceKey: no valid current position
constexpr int16_t kDbBadStation = 10310;         // 4  NetLogOn: station 0 or above 250
constexpr int16_t kDbExclusiveLocked = 10330;    // 2  LockExclusive: stayed locked
constexpr int16_t kDbUnlockExclusiveFailed = 10340;  // 4
constexpr int16_t kDbReadUnlockFailed = 10341;   // 99 releasing the temporary read lock
constexpr int16_t kDbOpenUnlockFailed = 10342;   // 99 OpenTable: releasing the lock byte
constexpr int16_t kDbOpenShareFailed = 10355;    // 2  OpenTable: dialog file or DOS failure
constexpr int16_t kDbNoMemoryShare = 10356;      // 4  OpenTable: no heap for ShareState
constexpr int16_t kDbMarkShareableFailed = 10357;  // 4
constexpr int16_t kDbReadDirectFailed = 10361;   // 2  ReadRecordDirect: DOS failure
constexpr int16_t kDbReadSharedFailed = 10363;   // 2  ReadRecordShared: DOS failure
constexpr int16_t kDbLocateSharedFailed = 10364; // 2  LocateKeyShared: DOS failure
constexpr int16_t kDbReadPartialFailed = 10384;  // 2  ReadRecordPartial: DOS failure

// Codes of the class tables that no operation of this engine sets (10335,
// 10359-10374 ...) have no name; ErrorClassOf classes them all.

}  // namespace db
