// File name helpers of the engine. Inputs are cut to 128 characters.
#pragma once
#include <string>

namespace db {

constexpr size_t kNameHelperCapacity = 128;

// Extensions of a table's data, index and dialog files.
constexpr char kDataExtension[] = "DAT";
constexpr char kIndexExtension[] = "IX";
constexpr char kDialogExtension[] = "DIA";

// *dotPosition := position (from 1) of the last '.', 0 if none. True when
// there is one and no '\' follows it.
bool HasExtension(const std::string& name, size_t* dotPosition);
// The name with its extension replaced, or ".ext" added.
std::string ForceExtension(const std::string& name, const std::string& extension);
std::string RemoveSpaces(const std::string& text);
// Blanks removed; "data;index" gives the two names, otherwise both are the
// whole spec.
void SplitFileSpec(const std::string& spec, std::string* dataName, std::string* indexName);

}  // namespace db
