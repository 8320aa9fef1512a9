// The menu loop: the menu file listed with paging, a key chosen from the
// letters its first line allows, help on "?", the choice logged, and the
// program ended with the letter's exit code.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/text_file.h"

namespace menu {

constexpr const char* kDefaultMenuName = "Lanthorn";
constexpr size_t kMenuNameLength = 67;
constexpr int kTabWidth = 8;
constexpr const char* kCouldNotFind = "Lanthorn ERROR: Could not find ";
constexpr const char* kNoCommands = "Lanthorn ERROR: No valid Commands in ";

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

// The menu and help extensions and the full MenuFile and HelpFile names for
// MenuName: the colour files when `colour` and they are present.
void ChooseMenuFiles(bool colour);

// The prompt shown after a listing that the caller stopped.
std::string AssembledPrompt();

// MenuFile as the loop reads it: opened again from its start on every pass.
platform::TextFile& MenuTextFile();

// Lists MenuTextFile() from where it stands (after the command line) with
// paging; returns the choice, upper case, a member of ValidCommands. An I/O
// error on the file ends the program with the DOS error as exit code.
uint8_t ShowMenu(uint8_t screenLength);
// Lists HelpFile, then the continue prompt.
void ShowHelp(uint8_t screenLength);

// Ends the program with the DOS error as exit code ("Runtime error NNN" on
// the local screen) when `error` is not 0; nothing is logged.
void CheckIo(platform::DosError error);

// The main steps after StartUp; ends the program.
[[noreturn]] void RunMenu(int argc, char** argv);

}  // namespace menu
