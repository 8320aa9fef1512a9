/*
 * Draws the sysop status line on the two bottom screen rows and computes the time left.
 * StatusLineCreate copies the node record and makes the new object the program-wide one;
 * StatusLineDraw paints it in full and marks it shown, after which StatusRefresh repaints just the
 * minutes. The time is worked out from the copied record and the current clock at each call, so
 * the copy itself stays unchanged while the display counts down.
 */
#include "host/status_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/node_record.h"
#include "platform/process/heap.h"
#include "toolkit/crt.h"
#include "toolkit/dates.h"
#include "toolkit/text.h"

namespace host {

const uint16_t kBaudTable[kBaudTableSize] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 65535};

namespace {

constexpr const char* kTemplateTop =
    "                                    Baud:                                       ";
constexpr const char* kTemplateBottom =
    "Phone:              Age:    Node:    Sec:         Since:        Time Left:      ";

constexpr uint8_t kAttrLabel = 0x70;   // black on light grey: templates, toggles
constexpr uint8_t kAttrValue = 0x71;   // blue on light grey
constexpr uint8_t kAttrMnp = 0x76;     // brown on light grey

// Columns of the values, and the room each has up to the next label.
constexpr int kNameColumn = 1;
constexpr size_t kNameLineLength = 37;
constexpr int kSpeedColumn = 42;
constexpr int kLptrColumn = 51;
constexpr int kPageColumn = 56;
constexpr int kBellColumn = 61;
constexpr int kKybdColumn = 66;
constexpr int kDosNextColumn = 72;
constexpr int kPhoneColumn = 7;
constexpr size_t kPhoneRoom = 14;  // to "Age:" at 21
constexpr int kAgeColumn = 25;
constexpr size_t kAgeRoom = 4;     // to "Node:" at 29
constexpr int kNodeColumn = 34;
constexpr int kSecColumn = 42;
constexpr int kSinceColumn = 57;
constexpr int kTimeLeftColumn = 75;
constexpr size_t kTimeLeftRoom = 4;
// The largest number that fits the four characters of kTimeLeftRoom.
constexpr int32_t kMaxMinutesShown = 9999;

constexpr const char* kLocalText = "Local";
constexpr const char* kMnpText = "-MNP";
constexpr const char* kUnknownSpeed = "?";  // a BaudIndex with no table entry
constexpr const char* kSincePicture = "mm-yy";

StatusLineState g_state;

// Drawing goes through here so that MonoMap is applied to each attribute.
void Put(const std::string& text, int row, int column, uint8_t attr) {
  toolkit::PutText(text, row, column, toolkit::MonoMap(attr));
}

std::string Cut(std::string text, size_t room) {
  if (text.size() > room) text.resize(room);
  return text;
}

// Limits the value before the cast, which would otherwise drop the high bits and could turn a
// distant future into a negative time.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void DrawTimeLeft(const StatusLine& line) {
  NodeRecord node = DecodeNodeRecord(line.NodeCopy);
  // The sign is dropped and seconds are cut off: 150 seconds left and 150 seconds past the end
  // both show as 2.
  int64_t minutes = std::min<int64_t>(std::llabs(SecondsToEndOfTime(node)) / 60, kMaxMinutesShown);
  // Padding to four characters wipes old digits, for example when 100 becomes 99.
  Put(toolkit::PadRight(toolkit::NumText(static_cast<int32_t>(minutes)), kTimeLeftRoom),
      kStatusRowBottom, kTimeLeftColumn, kAttrValue);
}

std::string SpeedText(int8_t baudIndex) {
  // The index comes from a signed byte of the record, so both ends are checked before it reaches
  // the table.
  if (baudIndex < 0 || baudIndex >= kBaudTableSize) return kUnknownSpeed;
  return toolkit::NumText(kBaudTable[baudIndex]);
}

std::string AgeText(toolkit::DayNumber birth) {
  int y = 0, m = 0, d = 0;
  // The date parts are not used; the conversion only tells whether the day number is a valid date.
  // If not, the age stays blank.
  if (!toolkit::DayNumberToDate(birth, &y, &m, &d)) return "";
  toolkit::YearsMonthsDays age = toolkit::YearsMonthsDaysBetween(birth, toolkit::TodayNumber());
  return Cut(toolkit::NumText(age.years), kAgeRoom);
}

void DrawToggle(uint8_t value, const char* text, int column) {
  // Nothing is drawn for an off toggle, and the template's blanks remain, so switching one off
  // needs a full redraw.
  if (value != 0) Put(text, kStatusRowTop, column, kAttrLabel);
}

}  // namespace

StatusLineState& StatusLines() { return g_state; }
void ResetStatusLineForTest() {
  delete g_state.Current;
  g_state = StatusLineState{};
}

StatusLine* StatusLineCreate(const uint8_t* nodeRecord, const StatusCaller& caller,
                             const StatusCallInfo& call) {
  const size_t size = kNodeRecordSize + kStatusCallerRoom;
  // Allocated before the object is created, so on failure there is nothing to undo and the current
  // status line stays in place. The block is 172 + 258 = 430 bytes.
  auto* block = static_cast<uint8_t*>(platform::ProgramHeap().Allocate(size));
  if (block == nullptr) return nullptr;
  auto* line = new StatusLine;
  line->NodeCopy = block;
  // A copy, so later changes to the caller's buffer do not reach the screen or the time left.
  std::memcpy(line->NodeCopy, nodeRecord, kNodeRecordSize);
  line->Caller = caller;
  line->Call = call;
  g_state.Current = line;
  return line;
}

void StatusLineDraw(StatusLine& line) {
  // From here on StatusRefresh may draw; before this it would put minutes on a screen without
  // labels.
  line.Shown = true;
  NodeRecord node = DecodeNodeRecord(line.NodeCopy);
  const StatusCaller& user = line.Caller;

  // The templates go first because they fill the whole rows with blanks between the labels and
  // would erase the values.
  Put(kTemplateTop, kStatusRowTop, 1, kAttrLabel);
  Put(kTemplateBottom, kStatusRowBottom, 1, kAttrLabel);

  Put(Cut(user.UserName + " " + user.NameLine, kNameLineLength), kStatusRowTop,
      kNameColumn, kAttrValue);
  std::string speed = SpeedText(node.BaudIndex);
  Put(line.Call.LocalMode ? kLocalText : speed, kStatusRowTop, kSpeedColumn, kAttrValue);
  // The suffix starts right behind the digits: 19200 has five, so it takes columns 47 to 50 and
  // ends just before "Lptr" at 51.
  if (line.Call.MnpConnection)
    Put(kMnpText, kStatusRowTop, kSpeedColumn + static_cast<int>(speed.size()), kAttrMnp);
  DrawToggle(node.Lptr, "Lptr", kLptrColumn);
  DrawToggle(node.Page, "Page", kPageColumn);
  DrawToggle(node.Bell, "Bell", kBellColumn);
  DrawToggle(node.Kybd, "Kybd", kKybdColumn);
  DrawToggle(node.DosNext, "DOS-Next", kDosNextColumn);

  Put(Cut(user.Phone, kPhoneRoom), kStatusRowBottom, kPhoneColumn, kAttrValue);
  Put(AgeText(user.BirthDate), kStatusRowBottom, kAgeColumn, kAttrValue);
  Put(toolkit::NumText(node.Node), kStatusRowBottom, kNodeColumn, kAttrValue);
  Put(toolkit::NumText(user.SecurityLevel), kStatusRowBottom, kSecColumn, kAttrValue);
  Put(toolkit::FormatDate(kSincePicture, user.MemberSince), kStatusRowBottom, kSinceColumn,
      kAttrValue);
  DrawTimeLeft(line);

  // Text output is confined to the rows above, so scrolling there does not move the status rows.
  toolkit::SetWindow(1, 1, 80, kLastWindowRow);
}

void StatusRefresh() {
  // Does nothing before a status line exists or has been drawn, so it can be called at any time
  // from the idle chain.
  if (g_state.Current != nullptr && g_state.Current->Shown) DrawTimeLeft(*g_state.Current);
}

int32_t TimeLeft() {
  if (g_state.Current == nullptr) return -1;
  // Some 30000 days ahead is 2592000000 seconds, beyond a signed 32-bit number, and is returned as
  // 2147483647.
  return ClampToInt32(SecondsToEndOfTime(DecodeNodeRecord(g_state.Current->NodeCopy)));
}

}  // namespace host
