// The menu loop: the menu file listed with paging, a key chosen from the
// letters its first line allows, help on "?", the choice logged, and the
// program ended with the letter's exit code.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace menu {

constexpr const char* kDefaultMenuName = "Lanthorn";
constexpr size_t kMenuNameLength = 67;
constexpr int kTabWidth = 8;

// Process-wide state of the menu loop, owned by this unit.
struct MenuState {
  std::string MenuName = kDefaultMenuName;
  std::string MenuExtension = ".BBS";
  std::string HelpExtension = ".HLP";
  std::string MenuFile;  // full names
  std::string HelpFile;
  std::bitset<256> ValidCommands;  // upper-case letters and "?"; never emptied
};
MenuState& Menus();
void ResetMenuForTest();

// MenuName := the first command-line argument, cut to 67 characters.
void SetMenuName(std::string_view argument);

// Adds the upper-case form of every "?", "A".."Z", "a".."z" of `line`.
void AddCommands(std::string_view line);

// The prompt shown after a listing that the caller stopped.
std::string AssembledPrompt();

// Lists the open menu file from its second line on; returns the choice,
// upper case, a member of ValidCommands. The file must be open (Menus()
// state); I/O errors end the program with the DOS error as exit code.
uint8_t ShowMenu(uint8_t screenLength);
// Lists HelpFile, then the continue prompt.
void ShowHelp(uint8_t screenLength);

// The main steps after StartUp; ends the program.
[[noreturn]] void RunMenu(int argc, char** argv);

}  // namespace menu
