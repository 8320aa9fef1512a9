/*
 * Checks the text functions with fixed inputs and exact results, with the weight on edges: empty
 * text, the limit of 255 bytes, delimiters side by side and bytes from 80h up. Word counting and
 * word picking run over the same table, so the two must agree on what a word is. Tab expansion has
 * one test for where the stops fall and one for where the output ends.
 */
#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <string>

namespace toolkit {
namespace {

TEST(NumText, SignedDecimalWithoutFill) {
  EXPECT_EQ(NumText(0), "0");
  EXPECT_EQ(NumText(-42), "-42");
  EXPECT_EQ(NumText(2147483647), "2147483647");
  EXPECT_EQ(NumText(INT32_MIN), "-2147483648");
}

TEST(PadRight, PadsShortTextAndKeepsLongText) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("", 0), "");
  EXPECT_EQ(PadRight("x", 1000).size(), 255u);  // a text holds at most 255 bytes
}

TEST(Words, CountAndPickSkipEmptyWords) {
  struct Case {
    std::string text, delims;
    int count;
    std::string second;
  };
  // An empty second word stands for a text with fewer than two words.
  const Case cases[] = {
      {"one two three", " ", 3, "two"},
      {"  lead  and   trail  ", " ", 3, "and"},
      {"[1;;33m", ";[m", 2, "33"},  // adjacent delimiters make no empty word
      {"", " ", 0, ""},
      {";;;", ";", 0, ""},
      {"single", " ", 1, ""},
      {"a,b c", ", ", 3, "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountWords(c.text, c.delims), c.count) << c.text;
    EXPECT_EQ(NthWord(2, c.text, c.delims), c.second) << c.text;
  }
  // Word numbers start at 1; 0 and numbers past the last word give empty text.
  EXPECT_EQ(NthWord(1, "one two", " "), "one");
  EXPECT_EQ(NthWord(0, "one two", " "), "");
  EXPECT_EQ(NthWord(3, "one two", " "), "");
}

TEST(EndWithBackslash, AddsOnlyWhereNeeded) {
  EXPECT_EQ(EndWithBackslash("C:\\BBS"), "C:\\BBS\\");
  EXPECT_EQ(EndWithBackslash("C:\\BBS\\"), "C:\\BBS\\");
  EXPECT_EQ(EndWithBackslash("C:"), "C:");
  EXPECT_EQ(EndWithBackslash(""), "");
}

TEST(Upper, AsciiAndCodePage437) {
  // Bytes that are capitals already, or have no capital, must come back unchanged.
  const std::pair<uint8_t, uint8_t> cases[] = {
      {'a', 'A'},  {'z', 'Z'},  {'A', 'A'},  {'1', '1'},  {'{', '{'},  {'`', '`'},
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
      {0x94, 0x99}, {0xA4, 0xA5}, {0x83, 'A'},  {0x85, 'A'},  {0xA0, 'A'},  {0xA6, 'A'},
      {0x88, 'E'},  {0x89, 'E'},  {0x8A, 'E'},  {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'},
      {0xA1, 'I'},  {0x93, 'O'},  {0x95, 'O'},  {0xA2, 'O'},  {0xA7, 'O'},  {0x96, 'U'},
      {0x97, 'U'},  {0xA3, 'U'},  {0x98, 'Y'},  {0x80, 0x80}, {0x8E, 0x8E}, {0x9A, 0x9A},
      {0xA8, 0xA8}, {0xE1, 0xE1}, {0x00, 0x00}, {0xFF, 0xFF},
  };
  // The cast to int prints the byte as a number; a uint8_t would print as a character.
  for (auto [in, out] : cases) EXPECT_EQ(UpperChar(in), out) << std::hex << int(in);
  // A hex escape takes in every hex digit that follows; the r, l, R and L after these end it.
  EXPECT_EQ(UpperText("j\x81rgen m\x94ller"), "J\x9aRGEN M\x99LLER");
}

TEST(CompareBytes, UnsignedFirstDifference) {
  // As signed bytes 80h would be -128 and the order would turn round.
  const uint8_t a[] = {1, 2, 0x80};
  const uint8_t b[] = {1, 2, 0x7F};
  EXPECT_EQ(CompareBytes(a, b, 3), 2);  // 0x80 is above 0x7F unsigned
  EXPECT_EQ(CompareBytes(b, a, 3), 0);
  EXPECT_EQ(CompareBytes(a, b, 2), 1);
  EXPECT_EQ(CompareBytes(a, b, 0), 1);
}

TEST(ExpandTabs, StopsAtMultiplesOfWidth) {
  EXPECT_EQ(ExpandTabs("a\tb", 4), "a   b");
  EXPECT_EQ(ExpandTabs("\tx", 8), "        x");
  EXPECT_EQ(ExpandTabs("abcd\te", 4), "abcd    e");  // at a stop: a full width
  EXPECT_EQ(ExpandTabs("no tabs", 8), "no tabs");
  EXPECT_EQ(ExpandTabs("a\tb", 0), "");
  EXPECT_EQ(ExpandTabs("a\tb", 1), "a b");
}

TEST(ExpandTabs, OutputEndsAt255Bytes) {
  // No tab here, so the cut at 255 comes from the shortcut, not the copying loop.
  EXPECT_EQ(ExpandTabs(std::string(300, 'x'), 8), std::string(255, 'x'));
  // 250 bytes, then a tab whose stop (256) lies beyond 255: the text ends.
  EXPECT_EQ(ExpandTabs(std::string(250, 'x') + "\tyz", 8), std::string(250, 'x'));
  // A stop exactly at 255 still fits.
  EXPECT_EQ(ExpandTabs(std::string(250, 'x') + "\tyz", 255),
            std::string(250, 'x') + std::string(5, ' '));
}

}  // namespace
}  // namespace toolkit
