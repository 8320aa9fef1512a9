/*
 * Checks the mount-table code in the order a lookup uses it: a mountinfo line becomes a Mount, the
 * Mount holding a path is chosen from a table, and its type decides whether it counts as a network
 * file system. Those cases use literal lines and hand-built tables, so they don't depend on the
 * host's mounts; the last test reads the running process's own /proc.
 */
#include "platform/dos/mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

TEST(MountsTest, MountInfoLinesParseWithOptionalFieldsAndEscapes) {
  Mount m;
  ASSERT_TRUE(ParseMountInfoLine(
      "36 25 0:52 / /mnt/bbs\\040share rw,relatime shared:7 master:2 - nfs4 server:/export/bbs "
      "rw,vers=4.2,local_lock=none,addr=10.0.0.1",
      &m));
  EXPECT_EQ(m.major, 0u);
  EXPECT_EQ(m.minor, 52u);
  EXPECT_EQ(m.root, "/");
  EXPECT_EQ(m.mountPoint, "/mnt/bbs share");
  EXPECT_EQ(m.options, "rw,relatime");
  EXPECT_EQ(m.type, "nfs4");
  EXPECT_EQ(m.source, "server:/export/bbs");
  EXPECT_EQ(m.superOptions, "rw,vers=4.2,local_lock=none,addr=10.0.0.1");

  // No optional fields here: the lone "-" follows the mount options directly, where the line above
  // had two fields before it.
  ASSERT_TRUE(ParseMountInfoLine("22 1 8:1 / / rw - ext4 /dev/sda1 rw", &m));
  EXPECT_EQ(m.major, 8u);
  EXPECT_EQ(m.type, "ext4");

  // In order: an empty line, a single word, no "-" separator, a device number without its colon,
  // and nothing after the separator.
  for (const char* bad : {"", "garbage", "36 25 0:52 / /mnt rw nfs4 server:/x rw",
                          "36 25 052 / /mnt rw - nfs4 server:/x rw", "36 25 0:52 / /mnt rw -"}) {
    EXPECT_FALSE(ParseMountInfoLine(bad, &m)) << bad;
  }
}

TEST(MountsTest, ThePathIsHeldByTheDeepestLastMountOfAWholeComponent) {
  std::vector<Mount> mounts(4);
  mounts[0].mountPoint = "/";
  mounts[1].mountPoint = "/mnt/bbs";
  mounts[1].type = "first";
  mounts[2].mountPoint = "/mnt/bbs";
  mounts[2].type = "over";
  mounts[3].mountPoint = "/mnt/bbs/data";
  EXPECT_EQ(MountHolding(mounts, "/mnt/bbs/NODE1"), &mounts[2]);
  EXPECT_EQ(MountHolding(mounts, "/mnt/bbs"), &mounts[2]);
  EXPECT_EQ(MountHolding(mounts, "/mnt/bbs/data/USERFILE.DAT"), &mounts[3]);
  // "/mnt/bbs" is a prefix of this path as text but not as a component, so only "/" holds it.
  EXPECT_EQ(MountHolding(mounts, "/mnt/bbsx"), &mounts[0]);
  EXPECT_EQ(MountHolding({}, "/x"), nullptr);
}

TEST(MountsTest, NetworkFileSystemsByType) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "ceph", "9p", "fuse.glusterfs",
                        "fuse.ceph-fuse", "fuse.sshfs"}) {
    EXPECT_TRUE(IsNetworkFileSystem(t)) << t;
  }
  // "fuseblk" starts with "fuse" yet must be false, so a bare prefix test would not do.
  for (const char* t : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "fuseblk", "proc"}) {
    EXPECT_FALSE(IsNetworkFileSystem(t)) << t;
  }
}

TEST(MountsTest, DevicesAreTypedFromThisProcesssMountTable) {
  struct stat st;
  ASSERT_EQ(stat("/proc/self/mountinfo", &st), 0);
  EXPECT_FALSE(IsNetworkDevice(st.st_dev));  // proc
  EXPECT_FALSE(IsNetworkDevice(makedev(8, 1)));  // a disk, whatever the table says
}

}  // namespace
}  // namespace platform
