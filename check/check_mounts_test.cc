/*
 * Feeds mountinfo lines through the real parser into MountWarnings and checks which options draw a
 * warning and what each warning says. No file system has to be mounted, as the translator names
 * are also passed in by hand.
 */
#include "check/check_mounts.h"

#include <gtest/gtest.h>

namespace check {
namespace {

struct MountCase {
  const char* line;
  std::vector<std::string> warned;  // a word each warning must hold, in order
};

TEST(CheckMountsTest, OptionsThatBreakLockingAcrossMachinesAreNamedWithTheirRemedy) {
  // An empty list means the mount must pass without a warning. The ext4 line carries nolock, and
  // nobrl in its mount point, to show that the file system type decides first.
  const MountCase cases[] = {
      {"40 25 0:60 / /mnt/bbs rw,relatime - nfs4 srv:/bbs rw,vers=4.2,local_lock=none", {}},
      {"40 25 0:60 / /mnt/bbs rw,relatime - nfs srv:/bbs rw,vers=3,nolock,local_lock=all",
       {"nolock", "local_lock=all"}},
      {"40 25 0:60 / /mnt/bbs rw - nfs srv:/bbs rw,vers=3,local_lock=posix", {"local_lock=posix"}},
      {"40 25 0:60 / /mnt/bbs rw - nfs srv:/bbs rw,vers=3,local_lock=flock", {}},
      {"41 25 0:61 / /mnt/smb rw - cifs //srv/bbs rw,vers=3.1.1,cache=strict,nobrl", {"nobrl"}},
      {"41 25 0:61 / /mnt/smb rw - cifs //srv/bbs rw,vers=3.1.1,cache=strict", {}},
      {"42 25 0:62 / /mnt/nobrl\\040dir rw - ext4 /dev/sdb1 rw,nolock", {}},  // not a network mount
  };
  for (const MountCase& c : cases) {
    platform::Mount m;
    ASSERT_TRUE(platform::ParseMountInfoLine(c.line, &m)) << c.line;
    std::vector<std::string> got = MountWarnings(m, {});
    // Has to be an ASSERT: the loop below indexes c.warned by the size of got.
    ASSERT_EQ(got.size(), c.warned.size()) << c.line;
    for (size_t i = 0; i < got.size(); ++i) {
      // Position 0 means the warning opens with the option itself; the remedy follows the
      // semicolon.
      EXPECT_EQ(got[i].find(c.warned[i]), 0u) << got[i];
      EXPECT_NE(got[i].find("; "), std::string::npos) << "no remedy: " << got[i];
    }
  }
}

TEST(CheckMountsTest, GlusterClientCachesTheDoorCannotSeePastNameTheirVolumeOption) {
  platform::Mount m;
  ASSERT_TRUE(platform::ParseMountInfoLine(
      "43 25 0:63 / /mnt/bbs rw,relatime - fuse.glusterfs server1:/bbs rw,user_id=0", &m));
  // Translators outside the table draw nothing, even with the volume's name in front.
  EXPECT_TRUE(MountWarnings(m, {"bbs", "bbs-client-0", "bbs-open-behind", "bbs-write-behind",
                                "bbs-read-ahead", "meta-autoload"})
                  .empty());
  // Given with md-cache first, yet quick-read is expected first, because the order of the result
  // is the table's.
  std::vector<std::string> got =
      MountWarnings(m, {"bbs-md-cache", "bbs-quick-read", "bbs-io-cache", "bbs-client-0"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0].find("gluster volume set bbs performance.quick-read off"), std::string::npos);
  EXPECT_NE(got[1].find("gluster volume set bbs performance.stat-prefetch off"), std::string::npos);
  EXPECT_NE(got[2].find("gluster volume set bbs performance.io-cache off"), std::string::npos);
}

}  // namespace
}  // namespace check
