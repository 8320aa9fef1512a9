/*
 * Derives a table's file names from a given name or spec, working on copies cut to the capacity.
 */
#include "db/file_names.h"

namespace db {

namespace {

std::string Cut(const std::string& s) {
  return s.size() > kNameHelperCapacity ? s.substr(0, kNameHelperCapacity) : s;
}

}  // namespace

bool HasExtension(const std::string& name, size_t* dotPosition) {
  std::string n = Cut(name);
  size_t dot = n.rfind('.');
  size_t position = dot == std::string::npos ? 0 : dot + 1;
  if (dotPosition) *dotPosition = position;
  // In C:\A.B\DATA the last dot belongs to a directory, so the result is false although the
  // position is set.
  return position != 0 && n.find('\\', dot) == std::string::npos;
}

std::string ForceExtension(const std::string& name, const std::string& extension) {
  std::string n = Cut(name);
  size_t dot = 0;
  // The position counts from 1, so the dot itself is kept: T.DAT gives 2, and "T." takes the new
  // extension.
  if (HasExtension(n, &dot)) return Cut(n.substr(0, dot) + extension);
  return Cut(n + "." + extension);
}

std::string RemoveSpaces(const std::string& text) {
  std::string out;
  for (char c : Cut(text)) {
    if (c != ' ') out += c;
  }
  return out;
}

void SplitFileSpec(const std::string& spec, std::string* dataName, std::string* indexName) {
  std::string s = RemoveSpaces(spec);
  // Only the first semicolon splits; later ones stay in the index name.
  size_t semi = s.find(';');
  if (semi == std::string::npos) {
    *dataName = s;
    *indexName = s;
  } else {
    *dataName = s.substr(0, semi);
    *indexName = s.substr(semi + 1);
  }
}

}  // namespace db
