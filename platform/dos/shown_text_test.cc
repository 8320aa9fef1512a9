#include "platform/dos/shown_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ShownTextTest, NoByteReachesTheTerminalAsAControl) {
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"JOHN DOE", "JOHN DOE"},
      {"\x1b]0;owned\a\x1b[2J\x1b[5;41mX", "?]0;owned??[2J?[5;41mX"},
      {std::string("a\0b\x7f", 4), "a?b?"},
      {"\x9b" "2J", "\xc2\xa2" "2J"},    // CSI of an 8-bit terminal: its glyph (cent sign)
      {"\x82\xc9\xcd\xbb\xff", "é╔═╗\xc2\xa0"},
      {"\x85\x8d\x90", "àìÉ"},           // never C1 controls in the UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(ShownText(c.in), c.shown) << c.in;
  // Every upper-half byte becomes a character of at least U+00A0.
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string shown = ShownText(std::string(1, static_cast<char>(b)));
    ASSERT_GE(shown.size(), 2u) << b;
    EXPECT_FALSE(shown[0] == '\xc2' && static_cast<unsigned char>(shown[1]) < 0xA0) << b;
  }
}

TEST(ShownTextTest, LinuxTextKeepsItsUtf8AndLosesItsControls) {
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"/srv/bbs/nœud 1", "/srv/bbs/nœud 1"},
      {"/tmp/\x1b[2J\a", "/tmp/?[2J?"},
      {"a\xc2\x9b" "2J", "a?2J"},    // CSI as UTF-8
      {"\x9b" "2J\xff", "?2J?"},     // bytes that are not UTF-8
      {"\xe2\x95", "??"},            // a cut sequence
  };
  for (const Case& c : cases) EXPECT_EQ(ShownLinuxText(c.in), c.shown) << c.in;
  const std::string shown = ShownText("\x1b]0;t\a\xc9\xcd\x9b");
  EXPECT_EQ(ShownLinuxText(shown), shown);
}

}  // namespace
}  // namespace platform
