// Text utilities over byte strings of at most 255 bytes.
#include "toolkit/text.h"

#include <array>
#include <cstring>

namespace toolkit {
namespace {

constexpr size_t kMaxText = 255;
constexpr char kBackslash = '\\';
constexpr char kColon = ':';
constexpr char kTab = '\t';
constexpr char kBlank = ' ';

// Upper case of code page 437: a-z, and the accented letters 81h-A7h mapped
// to their capital form where the code page has one, else to the plain
// capital letter.
constexpr std::array<uint8_t, 256> MakeUpperTable() {
  std::array<uint8_t, 256> t{};
  // Every byte first maps to itself; the lines below override only some of them, so the order
  // matters.
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 'A');
  t[0x81] = 0x9A;
  t[0x82] = 0x90;
  t[0x84] = 0x8E;
  t[0x86] = 0x8F;
  t[0x87] = 0x80;
  t[0x91] = 0x92;
  t[0x94] = 0x99;
  t[0xA4] = 0xA5;
  for (int c : {0x83, 0x85, 0xA0, 0xA6}) t[c] = 'A';
  for (int c : {0x88, 0x89, 0x8A}) t[c] = 'E';
  for (int c : {0x8B, 0x8C, 0x8D, 0xA1}) t[c] = 'I';
  for (int c : {0x93, 0x95, 0xA2, 0xA7}) t[c] = 'O';
  for (int c : {0x96, 0x97, 0xA3}) t[c] = 'U';
  t[0x98] = 'Y';
  return t;
}

constexpr std::array<uint8_t, 256> kUpper = MakeUpperTable();

// With no delimiters nothing matches, and a whole non-empty text is one word.
bool IsDelimiter(char c, std::string_view delimiters) {
  return delimiters.find(c) != std::string_view::npos;
}

}  // namespace

std::string NumText(int32_t n) { return std::to_string(n); }

std::string PadRight(std::string_view text, size_t length) {
  std::string out(text);
  // Only the padding is limited to 255; a text already longer than length comes back whole.
  if (length > kMaxText) length = kMaxText;
  if (out.size() < length) out.append(length - out.size(), kBlank);
  return out;
}

int CountWords(std::string_view text, std::string_view delimiters) {
  int count = 0;
  bool inWord = false;
  for (char c : text) {
    bool delimiter = IsDelimiter(c, delimiters);
    // A word is counted at its first byte, so a run of delimiters adds nothing.
    if (!delimiter && !inWord) ++count;
    inWord = !delimiter;
  }
  return count;
}

std::string NthWord(int n, std::string_view text, std::string_view delimiters) {
  if (n < 1) return {};
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDelimiter(text[i], delimiters)) ++i;
    // Trailing delimiters lead here; without this test they would count as an empty last word.
    if (i == text.size()) break;
    size_t start = i;
    while (i < text.size() && !IsDelimiter(text[i], delimiters)) ++i;
    if (++count == n) return std::string(text.substr(start, i - start));
  }
  return {};
}

std::string EndWithBackslash(std::string_view directory) {
  std::string out(directory);
  // After a colon, as in C:, a backslash would change the drive's current directory into its root.
  if (!out.empty() && out.back() != kBackslash && out.back() != kColon) out += kBackslash;
  return out;
}

uint8_t UpperChar(uint8_t c) { return kUpper[c]; }

std::string UpperText(std::string_view text) {
  std::string out(text);
  // Without the cast to uint8_t, bytes from 80h up would index below the table where char is
  // signed.
  for (char& c : out) c = static_cast<char>(kUpper[static_cast<uint8_t>(c)]);
  return out;
}

int CompareBytes(const void* a, const void* b, size_t size) {
  if (size == 0) return 1;
  int r = std::memcmp(a, b, size);  // compares as unsigned char
  return r < 0 ? 0 : (r == 0 ? 1 : 2);
}

std::string ExpandTabs(std::string_view text, int width) {
  std::string out;
  // Also keeps the division by w below from dividing by zero.
  if (width <= 0) return out;
  if (text.find(kTab) == std::string_view::npos) return std::string(text.substr(0, kMaxText));
  const size_t w = static_cast<size_t>(width);
  for (char c : text) {
    if (c == kTab) {
      // The column is the output length, so a tab at a stop still moves a full width: at 4 with
      // width 4, (4 / 4 + 1) * 4 = 8.
      size_t stop = (out.size() / w + 1) * w;
      // A tab whose stop lies past 255 ends the text there; nothing after it is copied.
      if (stop > kMaxText) break;
      out.append(stop - out.size(), kBlank);
    } else {
      if (out.size() >= kMaxText) break;
      out += c;
    }
  }
  return out;
}

}  // namespace toolkit
