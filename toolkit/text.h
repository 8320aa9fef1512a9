// Text utilities. Texts are byte strings of at most 255 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace toolkit {

std::string NumText(int32_t n);
std::string PadRight(std::string_view text, size_t length);
// Words are maximal runs of bytes not in `delimiters`.
int CountWords(std::string_view text, std::string_view delimiters);
std::string NthWord(int n, std::string_view text, std::string_view delimiters);
std::string EndWithBackslash(std::string_view directory);
uint8_t UpperChar(uint8_t c);
std::string UpperText(std::string_view text);
// 0 when a is less, 1 when equal (also for size 0), 2 when greater.
int CompareBytes(const void* a, const void* b, size_t size);
std::string ExpandTabs(std::string_view text, int width);

}  // namespace toolkit
