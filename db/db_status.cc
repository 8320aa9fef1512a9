/*
 * Keeps the outcome of engine calls in one status pair inside the engine globals, and sorts and
 * describes its codes. Code that fails calls SetDbError, and the error then stands until
 * ClearDbStatus or a later error replaces it. ErrorClassOf and DbErrorText work on the number
 * alone and leave the status untouched.
 */
#include "db/db_status.h"

#include <iterator>

#include "db/engine_globals.h"

namespace db {

DbStatusPair& DbStatus() { return Engine().Status; }

void ClearDbStatus() {
  DbStatus().DbOk = true;
  DbStatus().DbErrorCode = kDbOk;
}

// Both fields change together so that they agree. An earlier error is overwritten: the last one
// wins.
void SetDbError(int16_t code) {
  DbStatus().DbOk = false;
  DbStatus().DbErrorCode = code;
}

namespace {

struct CodeRange {
  int16_t first;
  int16_t last;
};

// Both ends belong to the range, so a single code is written as a pair of equal numbers.
bool InRanges(int16_t code, const CodeRange* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (code >= ranges[i].first && code <= ranges[i].last) return true;
  }
  return false;
}

// Tested in this order: class 1, 2, 3, 4; everything else is 99.
constexpr CodeRange kClass1[] = {{10200, 10299}};
// No code appears in two classes, so the order of the tests does not affect the result; keep it so
// when adding ranges. Neighbours can differ: 10374 is here, 10375 in class 4.
constexpr CodeRange kClass2[] = {{10330, 10330}, {10335, 10335}, {10355, 10355},
                                 {10359, 10374}, {10380, 10385}, {10397, 10397}};
constexpr CodeRange kClass3[] = {{10001, 10009}};
constexpr CodeRange kClass4[] = {{9900, 9910},   {10000, 10000}, {10010, 10199}, {10310, 10310},
                                 {10315, 10315}, {10320, 10321}, {10340, 10340}, {10345, 10345},
                                 {10350, 10350}, {10356, 10357}, {10375, 10379}, {10390, 10390},
                                 {10393, 10393}, {10396, 10396}};

}  // namespace

// For example, 10140 lies in 10010 to 10199 and gives kClassFailure, while 10358 is in no range
// and gives kClassUnclassified.
int16_t ErrorClassOf(int16_t code) {
  if (code == kDbOk) return kClassNone;
  if (InRanges(code, kClass1, std::size(kClass1))) return kClassNotFound;
  if (InRanges(code, kClass2, std::size(kClass2))) return kClassLockConflict;
  if (InRanges(code, kClass3, std::size(kClass3))) return kClassUnused;
  if (InRanges(code, kClass4, std::size(kClass4))) return kClassFailure;
  return kClassUnclassified;
}

int16_t DbErrorClass() { return ErrorClassOf(DbStatus().DbErrorCode); }

namespace {

const char* DescriptionOf(int16_t code) {
  switch (code) {
    case kDbFileNotFound: return "file not found";
    case kDbTableDamaged: return "index file not opened, or not closed properly";
    case kDbBadIndexCount: return "index count outside 0 to 5";
    case kDbBadRecordLength: return "record length outside 4 to 65520";
    case kDbShortRead: return "read past the end of a file";
    case kDbBadPageSize: return "index page size not 6 + 62 x (K + 9)";
    case kDbCorruptFile: return "an index page or page number that cannot be valid";
    case kDbDosFailure: return "DOS failure";
    case kDbInvalidAccess: return "access refused";
    case kDbKeyNotFound: return "key not found";
    default: return nullptr;
  }
}

}  // namespace

std::string DbErrorText(int16_t code) {
  std::string text = "engine error " + std::to_string(code);
  // A code without a description keeps just its number: 9903 gives "engine error 9903 (file not
  // found)", 9901 only "engine error 9901".
  if (const char* description = DescriptionOf(code)) text += std::string(" (") + description + ")";
  return text;
}

}  // namespace db
