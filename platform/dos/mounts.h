// The mount table (/proc/self/mountinfo): which file system holds a file, and
// whether its client may serve reads from what this machine saw earlier.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// One line of mountinfo, its escapes (\040 for a space ...) decoded.
struct Mount {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;          // the mounted directory within the file system
  std::string mountPoint;
  std::string options;       // per-mount options (rw, noatime ...)
  std::string type;          // nfs4, cifs, fuse.glusterfs ...
  std::string source;        // server:/export, //server/share ...
  std::string superOptions;  // the file system's own options (vers=4.2, nobrl ...)
};

// False for a line that is not a mountinfo line.
bool ParseMountInfoLine(const std::string& line, Mount* mount);
// Every mount in the file, in its order (later lines are mounted over earlier ones).
std::vector<Mount> ReadMounts(const std::string& path = "/proc/self/mountinfo");
// The mount that holds `path` (an absolute path without links): the last one
// whose mount point is the path or one of its parents; nullptr when none.
const Mount* MountHolding(const std::vector<Mount>& mounts, const std::string& path);
// The translators of a GlusterFS FUSE client's active graph, as its
// .meta/graphs/active directory lists them ("bbs-quick-read" ...); empty when
// it cannot be read.
std::vector<std::string> GlusterClientTranslators(const Mount& mount);
// A file system whose client keeps file data or sizes between calls while
// other machines change the file: NFS, SMB, CephFS, 9P, AFS, FUSE file
// systems (but fuseblk, a local disk).
bool IsNetworkFileSystem(const std::string& type);
// The same for the file system on device `device` (an st_dev), from this
// process's mount table, read once for each device asked about. A device not
// in the table is taken as local.
bool IsNetworkDevice(dev_t device);

}  // namespace platform
