// The options the door takes in place of a menu name. Only an argument that
// is exactly one of them counts; anything else is a menu name.
#pragma once
#include <optional>
#include <string>

namespace check {

constexpr const char* kHelpOption = "--help";
constexpr const char* kVersionOption = "--version";
constexpr const char* kCheckOption = "--check";

// Exit status of --help and --version.
constexpr int kOptionDone = 0;

std::string HelpText();
std::string VersionText();

// When the first argument is one of the options: runs it (output on
// standard output) and returns its exit status. Otherwise nothing: the
// door runs.
std::optional<int> RunOption(int argc, char** argv);

}  // namespace check
