// DOS name resolution: drive roots from the environment, component by
// component case-insensitive matching, "." and ".." kept inside the drive.
#include "platform/dos_names.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr int kDriveCount = 26;
constexpr char kDriveEnvPrefix[] = "LANTHORN_DRIVE_";
constexpr char kDefaultDrive = 'C';

// Drive roots, read once from the environment. Owned by this file; reset by
// ResetDosNamesForTest. A root is kept without its trailing slash ("" is "/");
// `mapped` tells a mapped drive from an unmapped one.
struct DriveSettings {
  bool loaded = false;
  std::array<std::string, kDriveCount> root;
  std::array<std::string, kDriveCount> canonical;  // realpath of root, if any
  std::array<bool, kDriveCount> mapped{};
};

DriveSettings& Settings() {
  static DriveSettings settings;
  return settings;
}

std::string StripTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

void LoadSettings() {
  DriveSettings& s = Settings();
  if (s.loaded) return;
  for (int i = 0; i < kDriveCount; ++i) {
    std::string var = std::string(kDriveEnvPrefix) + static_cast<char>('A' + i);
    const char* value = std::getenv(var.c_str());
    s.mapped[i] = false;
    s.root[i].clear();
    s.canonical[i].clear();
    if (value != nullptr && value[0] == '/') {
      s.mapped[i] = true;
      s.root[i] = StripTrailingSlashes(value);
    } else if (i == kDefaultDrive - 'A') {
      s.mapped[i] = true;  // C: is "/" unless set
    }
    if (s.mapped[i]) {
      char buffer[PATH_MAX];
      std::string path = s.root[i].empty() ? "/" : s.root[i];
      if (realpath(path.c_str(), buffer) != nullptr) {
        s.canonical[i] = StripTrailingSlashes(buffer);
      } else {
        s.canonical[i] = s.root[i];
      }
    }
  }
  s.loaded = true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitComponents(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

std::string CurrentLinuxDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return buffer;
}

// Index of the drive whose root holds `dir` (longest root wins), and the part
// of `dir` below that root (without a leading slash); -1 when none holds it.
int DriveHolding(const std::string& dir, std::string* rest) {
  LoadSettings();
  const DriveSettings& s = Settings();
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < kDriveCount; ++i) {
    if (!s.mapped[i]) continue;
    const std::string& root = s.canonical[i];
    bool holds = dir.compare(0, root.size(), root) == 0 &&
                 (dir.size() == root.size() || dir[root.size()] == '/');
    if (holds && (best < 0 || root.size() > bestLength)) {
      best = i;
      bestLength = root.size();
    }
  }
  if (best >= 0 && rest != nullptr) {
    std::string tail = dir.substr(bestLength);
    while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
    *rest = tail;
  }
  return best;
}

// The on-disk name in `dir` for `component`: the exact name if present, else
// the unique case-insensitive match, else the component as given.
std::string MatchComponent(const std::string& dir, const std::string& component) {
  std::string exact = dir + "/" + component;
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return component;
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (d == nullptr) return component;
  std::string found;
  int matches = 0;
  while (dirent* entry = readdir(d)) {
    if (strcasecmp(entry->d_name, component.c_str()) == 0) {
      found = entry->d_name;
      ++matches;
    }
  }
  closedir(d);
  return matches == 1 ? found : component;
}

// A new name component as DOS stores it: ASCII letters upper-cased.
std::string UpperCaseName(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

DosError Resolve(const std::string& dosNameIn, bool toCreate, std::string* linuxPath) {
  LoadSettings();
  const DriveSettings& s = Settings();
  // A DOS name ends at its first NUL.
  std::string dosName = dosNameIn.substr(0, dosNameIn.find('\0'));
  if (dosName.empty()) return kDosFileNotFound;

  std::string cwdRest;
  std::string cwd = CurrentLinuxDirectory();
  int currentDrive = DriveHolding(cwd, &cwdRest);

  int drive = currentDrive;
  std::string path = dosName;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    path.erase(0, 2);
    if (!s.mapped[drive]) return kDosPathNotFound;
  }

  std::string base;                 // Linux directory the components start from
  std::vector<std::string> stack;   // resolved components below `base`
  bool absolute = !path.empty() && IsSeparator(path[0]);
  if (drive < 0) {
    // The current directory lies outside every drive: a relative name is
    // taken against it, and ".." stops there.
    if (absolute) return kDosPathNotFound;
    base = cwd == "/" ? "" : cwd;
  } else {
    base = s.root[drive];
    if (!absolute && drive == currentDrive) {
      base = s.canonical[drive];
      stack = SplitComponents(cwdRest);
    }
  }

  std::string current = base;
  for (const std::string& c : stack) current += "/" + c;
  bool exists = true;
  const std::vector<std::string> components = SplitComponents(path);
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    if (component == ".") continue;
    if (component == "..") {
      if (!stack.empty()) stack.pop_back();
      current = base;
      for (const std::string& c : stack) current += "/" + c;
      continue;
    }
    std::string name = exists ? MatchComponent(current, component) : component;
    if (exists) {
      struct stat st;
      exists = lstat((current + "/" + name).c_str(), &st) == 0;
      // The file to create is new in a directory that is there.
      if (!exists && toCreate && i + 1 == components.size())
        name = UpperCaseName(component);
    }
    stack.push_back(name);
    current += "/" + name;
  }
  *linuxPath = current.empty() ? "/" : current;
  return kDosOk;
}

}  // namespace

void ResetDosNamesForTest() { Settings().loaded = false; }

std::string DriveRoot(char drive) {
  LoadSettings();
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (i < 0 || i >= kDriveCount || !Settings().mapped[i]) return std::string();
  const std::string& root = Settings().root[i];
  return root.empty() ? "/" : root;
}

DosError ResolveDosName(const std::string& dosName, std::string* linuxPath) {
  return Resolve(dosName, false, linuxPath);
}

DosError ResolveDosNameToCreate(const std::string& dosName, std::string* linuxPath) {
  return Resolve(dosName, true, linuxPath);
}

bool DosNameOfDirectory(const std::string& linuxDir, std::string* dosName) {
  std::string rest;
  int drive = DriveHolding(StripTrailingSlashes(linuxDir), &rest);
  if (drive < 0) return false;
  std::string result;
  result += static_cast<char>('A' + drive);
  result += ":\\";
  for (char c : rest) {
    result += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  *dosName = result;
  return true;
}

bool IsLinuxDirectory(const std::string& linuxPath) {
  struct stat st;
  return stat(linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DosError CurrentDosDirectory(std::string* dosName) {
  std::string cwd = CurrentLinuxDirectory();
  if (cwd.empty() || !DosNameOfDirectory(cwd, dosName)) return kDosPathNotFound;
  return kDosOk;
}

}  // namespace platform
