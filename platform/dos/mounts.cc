/*
 * Turns the text of the mount table into Mount records and answers questions from them. ReadMounts
 * parses line by line and drops what does not parse; MountHolding then picks the record for a
 * path. IsNetworkDevice reads the table itself, finds the device and judges its file system by
 * type, keeping each answer for later calls. The translator listing stands apart and reads a
 * directory below a mount point.
 */
#include "platform/dos/mounts.h"

#include <dirent.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace platform {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash, all octal: \040 becomes character 32, a space.
    // Anything else is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Fills a local Mount and hands it over only at the end, so a refused line leaves the caller's
// value unchanged.
bool ParseMountInfoLine(const std::string& line, Mount* mount) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::istringstream in(line);
  std::string id, parent, device, field;
  Mount m;
  if (!(in >> id >> parent >> device >> m.root >> m.mountPoint >> m.options)) return false;
  size_t colon = device.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == device.size() ||
      device.find_first_not_of("0123456789:") != std::string::npos) {
    return false;
  }
  // For example, 0:45 gives major 0 and minor 45.
  m.major = static_cast<unsigned>(std::stoul(device.substr(0, colon)));
  m.minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1)));
  bool separator = false;
  // The number of optional fields varies, so only the lone dash shows where the type begins.
  while (in >> field) {
    if (field == "-") {
      separator = true;
      break;
    }
  }
  if (!separator || !(in >> m.type >> m.source)) return false;
  in >> m.superOptions;  // may be missing on old kernels
  // Decoding has to follow the splitting: a decoded space in a path would have cut the field in
  // two.
  m.root = Unescape(m.root);
  m.mountPoint = Unescape(m.mountPoint);
  m.source = Unescape(m.source);
  *mount = std::move(m);
  return true;
}

// A file that cannot be opened gives an empty list.
std::vector<Mount> ReadMounts(const std::string& path) {
  std::vector<Mount> mounts;
  std::ifstream in(path);
  std::string line;
  Mount m;
  while (std::getline(in, line)) {
    if (ParseMountInfoLine(line, &m)) mounts.push_back(m);
  }
  return mounts;
}

// The result points into the given vector and is valid only while that vector lives unchanged.
const Mount* MountHolding(const std::vector<Mount>& mounts, const std::string& path) {
  const Mount* best = nullptr;
  for (const Mount& m : mounts) {
    const std::string& p = m.mountPoint;
    // The slash test keeps /mnt/a from holding /mnt/ab. The root is tested apart, as its own slash
    // is already part of the prefix.
    bool holds = p == "/" || path == p || (StartsWith(path, p) && path[p.size()] == '/');
    // Of nested mounts the deeper one; of mounts on one point the last.
    if (holds && (best == nullptr || p.size() >= best->mountPoint.size())) best = &m;
  }
  return best;
}

std::vector<std::string> GlusterClientTranslators(const Mount& mount) {
  std::vector<std::string> names;
  DIR* dir = opendir((mount.mountPoint + "/.meta/graphs/active").c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

bool IsNetworkFileSystem(const std::string& type) {
  static const char* const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph",
                                       "9p",  "afs",  "lustre", "glusterfs"};
  for (const char* t : kTypes) {
    if (type == t) return true;
  }
  // The dot matters: a bare "fuse" prefix would also take in fuseblk.
  return StartsWith(type, "fuse.") || type == "fuse";
}

bool IsNetworkDevice(dev_t device) {
  // Block devices are local disks; network file systems have anonymous
  // devices (major 0), as do tmpfs, overlayfs and others, told apart by type.
  if (major(device) != 0) return false;
  // Answers last as long as the process, including the local default for a device the table did
  // not list.
  static std::vector<std::pair<dev_t, bool>> known;
  for (const auto& [d, network] : known) {
    if (d == device) return network;
  }
  bool network = false;
  for (const Mount& m : ReadMounts()) {
    if (makedev(m.major, m.minor) == device) {
      network = IsNetworkFileSystem(m.type);
      // Several mounts can show one device, as bind mounts do, but they share its file system, so
      // the first match is enough.
      break;
    }
  }
  known.emplace_back(device, network);
  return network;
}

}  // namespace platform
