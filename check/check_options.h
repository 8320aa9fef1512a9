// The options the door takes in place of a menu name. A first argument
// that starts with "-" and is none of them is refused (the usage on
// standard error, exit code 0: a start-up failure to the host's batch
// file); any other is a menu name.
#pragma once
#include <optional>
#include <string>

namespace check {

constexpr const char* kHelpOption = "--help";
constexpr const char* kVersionOption = "--version";
constexpr const char* kCheckOption = "--check";

// Exit status of --help and --version.
constexpr int kOptionDone = 0;
// Exit status of an unknown option: the door's start-up failure.
constexpr int kUnknownOption = 0;

std::string HelpText();
std::string VersionText();

// When the first argument is an option: runs it (output on standard
// output; an unknown option's refusal on standard error) and returns its
// exit status. Otherwise nothing: the door runs.
std::optional<int> RunOption(int argc, char** argv);

}  // namespace check
