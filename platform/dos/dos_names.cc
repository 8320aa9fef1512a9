// DOS name resolution: drive roots from the environment, component by
// component case-insensitive matching, "." and ".." kept inside the drive.
#include "platform/dos/dos_names.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/dos/file_requests.h"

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

// Directories already resolved in this process: for a Linux directory and a
// component as the DOS name gave it, the on-disk name of that subdirectory;
// and the current directory. Only this file changes them; the program never
// changes its directory. A lookup that fails where a remembered directory
// was used forgets what it used and is resolved again from the disk.
struct ResolvedDirectories {
  std::unordered_map<std::string, std::string> names;  // key: dir '\0' component
  // Each directory's entries, as last read.
  std::unordered_map<std::string, std::vector<std::string>> listings;
  std::string cwd;
  bool cwdKnown = false;
  // A file's lstat that the next resolution may take as its own lookup of
  // that file (see KeepLookupForNextName); any resolution uses it up.
  std::string keptPath;
  NameEntry kept;
};

ResolvedDirectories& Resolved() {
  static ResolvedDirectories resolved;
  return resolved;
}

std::string DirectoryKey(const std::string& dir, const std::string& component) {
  std::string key = dir;
  key += '\0';
  key += component;
  return key;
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

std::string RememberedCurrentDirectory() {
  ResolvedDirectories& r = Resolved();
  if (!r.cwdKnown) {
    r.cwd = CurrentLinuxDirectory();
    r.cwdKnown = !r.cwd.empty();
  }
  return r.cwd;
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

// The name in a directory's listing for `component`: the exact name if
// listed, else its unique case-insensitive match; false when none.
bool MatchInListing(const std::vector<std::string>& listing, const std::string& component,
                    std::string* name) {
  int matches = 0;
  for (const std::string& entry : listing) {
    if (entry == component) {
      *name = entry;
      return true;
    }
    if (strcasecmp(entry.c_str(), component.c_str()) == 0) {
      *name = entry;
      ++matches;
    }
  }
  return matches == 1;
}

// What a lookup found.
struct Match {
  std::string name;     // on-disk name, or the component as given
  bool exists = false;
  bool dirMissing = false;  // the directory itself could not be read
  NameEntry entry;          // the name's lstat, when it was taken
};

int CountedLstat(const std::string& path, struct stat* st) {
  CountFileRequest(FileRequest::kLookup);
  return lstat(path.c_str(), st);
}

// The last component's lookup: the kept one when it is of this very path.
int LastLstat(const std::string& path, const NameEntry* kept, const std::string& keptPath,
              struct stat* st) {
  if (kept != nullptr && kept->known && path == keptPath) {
    *st = kept->st;
    return 0;
  }
  return CountedLstat(path, st);
}

// The on-disk name in `dir` for `component`: the exact name if present, else
// the unique case-insensitive match, else the component as given. With
// `remembered`, a directory's listing is read once and kept; a name found in
// it is confirmed on disk, and a lookup that finds nothing there reads the
// directory again. `keptEntry` (with its path) may stand for the lookup of
// the name found.
Match MatchComponent(const std::string& dir, const std::string& component, bool remembered,
                     const NameEntry* keptEntry = nullptr, const std::string& keptPath = "") {
  Match m;
  struct stat st;
  auto& listings = Resolved().listings;
  if (remembered) {
    auto kept = listings.find(dir);
    if (kept != listings.end()) {
      std::string name;
      if (MatchInListing(kept->second, component, &name) &&
          LastLstat(dir + "/" + name, keptEntry, keptPath, &st) == 0) {
        m.name = name;
        m.exists = true;
        m.entry = {true, st};
        return m;
      }
      listings.erase(kept);
    }
  }
  m.name = component;
  if (LastLstat(dir + "/" + component, keptEntry, keptPath, &st) == 0) {
    m.exists = true;
    m.entry = {true, st};
    return m;
  }
  CountFileRequest(FileRequest::kListing);
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (d == nullptr) {
    m.dirMissing = true;
    return m;
  }
  std::vector<std::string> listing;
  while (dirent* entry = readdir(d)) listing.emplace_back(entry->d_name);
  closedir(d);
  std::string name;
  // The exact name is not there (lstat above): a unique match is the name.
  if (MatchInListing(listing, component, &name) && name != component) {
    m.name = name;
    m.exists = true;
  }
  if (remembered) listings[dir] = std::move(listing);
  return m;
}

// A new name component as DOS stores it: ASCII letters upper-cased.
std::string UpperCaseName(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// One resolution; `remembered` lets it use and add to the resolved
// directories. Sets `*usedRemembered` when a remembered directory or the
// remembered current directory was used and a lookup after it failed.
DosError ResolveOnce(const std::string& dosNameIn, bool toCreate, bool remembered,
                     std::vector<std::string>* usedKeys, bool* failedAfterRemembered,
                     std::string* linuxPath, NameEntry* entry, const NameEntry* keptEntry,
                     const std::string& keptPath) {
  *entry = NameEntry();
  LoadSettings();
  const DriveSettings& s = Settings();
  // A DOS name ends at its first NUL.
  std::string dosName = dosNameIn.substr(0, dosNameIn.find('\0'));
  if (dosName.empty()) return kDosFileNotFound;

  std::string cwdRest;
  std::string cwd = remembered ? RememberedCurrentDirectory() : CurrentLinuxDirectory();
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
  bool usedCwd = false;
  if (drive < 0) {
    // The current directory lies outside every drive: a relative name is
    // taken against it, and ".." stops there.
    if (absolute) return kDosPathNotFound;
    base = cwd == "/" ? "" : cwd;
    usedCwd = true;
  } else {
    base = s.root[drive];
    if (!absolute && drive == currentDrive) {
      base = s.canonical[drive];
      stack = SplitComponents(cwdRest);
      usedCwd = true;
    }
  }
  bool usedAny = remembered && usedCwd;
  ResolvedDirectories& r = Resolved();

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
    std::string name = component;
    if (exists) {
      const bool last = i + 1 == components.size();
      std::string key;
      if (remembered && !last) {
        key = DirectoryKey(current, component);
        auto found = r.names.find(key);
        if (found != r.names.end()) {
          name = found->second;
          usedKeys->push_back(key);
          usedAny = true;
          stack.push_back(name);
          current += "/" + name;
          continue;
        }
      }
      Match found = last ? MatchComponent(current, component, remembered, keptEntry, keptPath)
                         : MatchComponent(current, component, remembered);
      name = found.name;
      exists = found.exists;
      *entry = last ? found.entry : NameEntry();
      if (exists && remembered && !last) {
        r.names.emplace(key, name);
        usedKeys->push_back(key);
      }
      // A file that is not there is no sign of a stale directory; a
      // directory that is not there, or cannot be read, is.
      if (usedAny && (found.dirMissing || (!exists && !last))) *failedAfterRemembered = true;
      // The file to create is new in a directory that is there.
      if (!exists && toCreate && last) name = UpperCaseName(component);
    }
    stack.push_back(name);
    current += "/" + name;
  }
  *linuxPath = current.empty() ? "/" : current;
  return kDosOk;
}

// Resolves with what is remembered; when a lookup failed after a remembered
// directory, that may be out of date (renamed, replaced, another current
// directory): it is forgotten and the name resolved again from the disk.
DosError Resolve(const std::string& dosName, bool toCreate, std::string* linuxPath,
                 NameEntry* entry) {
  NameEntry unused;
  if (entry == nullptr) entry = &unused;
  ResolvedDirectories& r = Resolved();
  const NameEntry kept = r.kept;
  const std::string keptPath = std::move(r.keptPath);
  r.kept = NameEntry();
  r.keptPath.clear();
  std::vector<std::string> used;
  bool failed = false;
  // A name to create is always looked up: what it finds decides which file
  // the create truncates or makes.
  DosError error = ResolveOnce(dosName, toCreate, true, &used, &failed, linuxPath, entry,
                               toCreate ? nullptr : &kept, keptPath);
  if (!failed) return error;
  for (const std::string& key : used) r.names.erase(key);
  r.listings.clear();
  r.cwdKnown = false;
  used.clear();
  return ResolveOnce(dosName, toCreate, true, &used, &failed, linuxPath, entry, nullptr, "");
}

}  // namespace

void ResetDosNamesForTest() {
  Settings().loaded = false;
  Resolved() = ResolvedDirectories();
}

std::string DriveRoot(char drive) {
  LoadSettings();
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (i < 0 || i >= kDriveCount || !Settings().mapped[i]) return std::string();
  const std::string& root = Settings().root[i];
  return root.empty() ? "/" : root;
}

DosError ResolveDosName(const std::string& dosName, std::string* linuxPath, NameEntry* entry) {
  return Resolve(dosName, false, linuxPath, entry);
}

DosError ResolveDosNameToCreate(const std::string& dosName, std::string* linuxPath,
                                NameEntry* entry) {
  return Resolve(dosName, true, linuxPath, entry);
}

void ForgetKeptLookup() {
  ResolvedDirectories& r = Resolved();
  r.keptPath.clear();
  r.kept = NameEntry();
}

void KeepLookupForNextName(const std::string& linuxPath, const NameEntry& entry) {
  ResolvedDirectories& r = Resolved();
  r.keptPath = linuxPath;
  r.kept = entry;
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
