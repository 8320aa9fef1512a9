/*
 * Reports whether the file systems holding the user file and node information directories let
 * machines share locks and see each other's writes. CheckMounts takes the two directories from the
 * config record, which must be loaded by then, and CheckMount follows each through its DOS name
 * and real path to its entry in the mount table. A local file system ends there with an OK. A
 * network one goes on to MountWarnings, which works from the mount's type, options and source and
 * the translator names it is given, so tests can feed it plain text.
 */
#include "check/check_mounts.h"

#include <climits>
#include <cstdlib>

#include "check/check_steps.h"
#include "host/config_record.h"
#include "platform/dos/dos_names.h"

namespace check {
namespace {

// The value of option `name` in a comma-separated list: "" for a bare
// option, nullptr-like false when absent.
bool FindOption(const std::string& list, const std::string& name, std::string* value) {
  // With "rw,vers=3,nolock" the pieces start at 0, 3 and 10; the last ends at the list's size, 16,
  // so start becomes 17 and the loop stops.
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string option = list.substr(start, end - start);
    size_t equals = option.find('=');
    // Without an equals sign, substr takes the whole option, so "nolock" matches only a complete
    // "nolock", and "local_lock" matches "local_lock=all" by the part before the sign. The first
    // match wins.
    if (option.substr(0, equals) == name) {
      *value = equals == std::string::npos ? "" : option.substr(equals + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The super options are searched first, so a value found there hides one of the same name in the
// per-mount options. When neither list has the name, *value keeps what it held.
bool HasOption(const platform::Mount& m, const std::string& name, std::string* value) {
  return FindOption(m.superOptions, name, value) || FindOption(m.options, name, value);
}

// The size test must come first: with a shorter s the unsigned subtraction would wrap round and
// compare would throw.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string VolumeOf(const std::string& source) {
  size_t colon = source.find(':');
  std::string volume = colon == std::string::npos ? source : source.substr(colon + 1);
  while (!volume.empty() && volume.front() == '/') volume.erase(0, 1);
  return volume.empty() ? "VOLUME" : volume;
}

void CheckMount(CheckReport& report, const char* what, const std::string& dir) {
  if (dir.empty()) return;
  std::string path;
  if (platform::ResolveDosName(dir, &path) != platform::kDosOk) return;  // said already
  char real[PATH_MAX];
  // Resolves symbolic links, so the mount found is that of the directory itself and not of a link
  // that leads to it.
  if (realpath(path.c_str(), real) == nullptr) return;
  std::vector<platform::Mount> mounts = platform::ReadMounts();
  const platform::Mount* mount = platform::MountHolding(mounts, real);
  const std::string subject = std::string(what) + " mount";
  if (mount == nullptr) {
    report.Warn(subject, dir + ": /proc/self/mountinfo does not say which file system holds it");
    return;
  }
  std::string on = dir + " is on " + mount->type + " " + mount->source + " at " + mount->mountPoint;
  if (!platform::IsNetworkFileSystem(mount->type)) {
    report.Ok(subject, on + ", a local file system");
    return;
  }
  std::vector<std::string> translators;
  if (mount->type == "fuse.glusterfs") translators = platform::GlusterClientTranslators(*mount);
  std::vector<std::string> warnings = MountWarnings(*mount, translators);
  if (warnings.empty()) report.Ok(subject, on + "; no option that breaks locking or coherence");
  // Each warning becomes a line of its own under the same subject, so a lookup by subject yields
  // the first.
  for (const std::string& w : warnings) report.Warn(subject, on + ": " + w);
}

}  // namespace

std::vector<std::string> MountWarnings(const platform::Mount& m,
                                       const std::vector<std::string>& translators) {
  std::vector<std::string> out;
  std::string value;
  if (m.type == "nfs" || m.type == "nfs4") {
    if (HasOption(m, "nolock", &value)) {
      out.push_back("nolock keeps record locks on this machine, so nodes on others do not see "
                    "them; remove it (NFSv4, or NFSv3 with rpc.statd on both sides)");
    }
    // value is compared only after a successful search, because a failed one leaves the text of an
    // earlier search in it. local_lock=flock passes, since it leaves record locks with the server.
    if (HasOption(m, "local_lock", &value) && (value == "all" || value == "posix")) {
      out.push_back("local_lock=" + value + " keeps record locks on this machine, so nodes on "
                    "others do not see them; use local_lock=none");
    }
  } else if (m.type == "cifs" || m.type == "smb3") {
    if (HasOption(m, "nobrl", &value)) {
      out.push_back("nobrl keeps record locks from the server, so nodes on other machines do "
                    "not see them; remove it");
    }
  } else if (m.type == "fuse.glusterfs") {
    // The client caches the door cannot see past (the others it revalidates
    // after each lock), by translator name and the volume option that ends it.
    static const struct { const char* translator; const char* option; const char* effect; } kCaches[] = {
        {"-quick-read", "performance.quick-read", "serves small files whole from a copy"},
        {"-md-cache", "performance.stat-prefetch", "serves old file sizes"},
        {"-io-cache", "performance.io-cache", "serves file pages from a copy"},
    };
    // The table is the outer loop, so warnings come in its order whatever the order of the
    // translators, and the break limits each cache to one warning.
    for (const auto& c : kCaches) {
      for (const std::string& t : translators) {
        if (EndsWith(t, c.translator)) {
          out.push_back(std::string("the client cache ") + (c.translator + 1) + " " + c.effect +
                        " after another machine's write; on the server: gluster volume set " +
                        VolumeOf(m.source) + " " + c.option + " off");
          break;
        }
      }
    }
  }
  return out;
}

void CheckMounts(CheckContext& context) {
  const host::ConfigRecord& config = host::Config();
  CheckMount(*context.Report, subject::kUserFileDir, config.UserFileDir());
  CheckMount(*context.Report, subject::kNodeInfoDir, config.NodeInfoDir());
}

}  // namespace check
