// The text files of a sample node: the drop file, menus and help.
#include <string>
#include <vector>

#include "tools/samplebbs/sample_bbs.h"

namespace samplebbs {
namespace {

// Readers find each value by its line number, so the count stays fixed even though many lines are
// blank.
constexpr int kCallInfoLines = 36;
constexpr const char* kCrLf = "\r\n";
constexpr const char* kEsc = "\x1b";

// Joins the lines with CR LF. With lastWithoutEnd the final line stays open, which leaves the
// cursor behind a prompt; without it the last line is ended like the others.
std::string Lines(const std::vector<std::string>& lines, bool lastWithoutEnd) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (!(lastWithoutEnd && i + 1 == lines.size())) out += kCrLf;
  }
  return out;
}

// Builds an ANSI colour sequence: "1;33;44" becomes ESC[1;33;44m. Attributes add up until a "0"
// resets them, so coloured pieces end with Sgr("0").
std::string Sgr(const std::string& params) { return std::string(kEsc) + "[" + params + "m"; }

}  // namespace

std::string CallInfoText(const SampleBbsOptions& o) {
  // Starts with 36 empty strings, so a line that is not set below still comes out as a blank line
  // and keeps the later ones in place.
  std::vector<std::string> lines(kCallInfoLines);
  lines[0] = o.callerName;                               // 1: the caller's name
  lines[1] = "Sampletown, ST";                           // 2
  lines[2] = "555-0100";                                 // 3
  lines[5] = o.colour ? "COLOR" : "MONO";                // 6: colour caller
  // Only 7 data bits select even parity: 7 gives "7E1", 8 gives "8N1".
  lines[26] = std::to_string(o.dataBits) + (o.dataBits == 7 ? "E1" : "N1");  // 27
  lines[27] = o.local ? "LOCAL" : std::to_string(o.portSpeed);              // 28
  lines[30] = std::to_string(o.portSpeed);               // 31: speed to open the port at
  lines[32] = o.mnp ? "MNP/ARQ CONNECTION" : "";         // 33
  lines[34] = std::to_string(o.nodeNumber);
  return Lines(lines, false);
}

// The command line has to come first and the prompt last, because only the last line is left
// without a line end.
std::string PlainMenuText(const SampleBbsOptions& o) {
  return Lines({o.commands,
                "",
                "  Lanthorn sample menu",
                "  --------------------",
                "",
                "  [A]  Message areas",
                "  [B]  File areas",
                "  [Q]  Quit to the BBS",
                "  [?]  Help",
                "",
                "Your choice: "},
               true);
}

// The title row is 24 columns wide: a side, a space, 21 characters including the trailing space,
// and a side. A changed title needs bar and foot changed to match. The clear-screen sequence
// ESC[2J opens the second line, so the first holds nothing but the commands. In the title,
// Sgr("33") changes just the foreground and keeps the bold and blue background set before it.
std::string ColourMenuText(const SampleBbsOptions& o) {
  const std::string bar = Sgr("1;33;44") + "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                          "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB" + Sgr("0");
  const std::string foot = Sgr("1;33;44") + "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                           "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC" + Sgr("0");
  return Lines({o.commands,
                std::string(kEsc) + "[2J" + bar,
                Sgr("1;33;44") + "\xBA " + Sgr("1;37") + "Lanthorn sample menu " + Sgr("33") +
                    "\xBA" + Sgr("0"),
                foot,
                "",
                "  " + Sgr("1;37") + "[A]" + Sgr("0") + "  " + Sgr("32") + "Message areas" + Sgr("0"),
                "  " + Sgr("1;37") + "[B]" + Sgr("0") + "  " + Sgr("36") + "File areas" + Sgr("0"),
                "  " + Sgr("1;36") + "[Q]" + Sgr("0") + "  " + Sgr("31") + "Quit to the BBS" + Sgr("0"),
                "  " + Sgr("1;5;37") + "[?]" + Sgr("0") + "  Help",
                "",
                Sgr("1;37") + "Your choice: " + Sgr("0")},
               true);
}

// The options are not used; the parameter keeps the signature in line with the other text
// functions. Unlike a menu, the help ends its last line.
std::string PlainHelpText(const SampleBbsOptions&) {
  return Lines({"Lanthorn sample menu help",
                "",
                "A\tMessage areas: read and post messages.",
                "B\tFile areas: list and download files.",
                "Q\tQuit: back to the BBS.",
                "?\tThis help."},
               false);
}

// Without its colour sequences this is the same text as PlainHelpText, so a change of wording
// belongs in both.
std::string ColourHelpText(const SampleBbsOptions&) {
  return Lines({Sgr("1;36") + "Lanthorn sample menu help" + Sgr("0"),
                "",
                Sgr("1;37") + "A" + Sgr("0") + "\tMessage areas: read and post messages.",
                Sgr("1;37") + "B" + Sgr("0") + "\tFile areas: list and download files.",
                Sgr("1;36") + "Q" + Sgr("0") + "\tQuit: back to the BBS.",
                Sgr("1;5;37") + "?" + Sgr("0") + "\tThis help."},
               false);
}

}  // namespace samplebbs
