#include "platform/mount_kind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace halfcell::platform {
namespace {

constexpr char kTable[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:27 / /dev/shm rw,relatime shared:4 - tmpfs tmpfs rw\n"
    "51 22 0:45 / /mnt/fat rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0\n"
    "52 51 0:46 / /mnt/fat/inner rw,relatime - vfat /dev/sdb1 rw\n"
    "53 22 0:47 / /mnt/fat\\040card rw,relatime - fuse.fusefat fusefat rw\n"
    "54 22 0:48 / /mnt/back\\134slash\\011tab rw,relatime - fuse.fusefat fusefat rw\n"
    "55 22 0:49 / /mnt/stacked rw - ext4 /dev/sdc1 rw\n"
    "56 22 0:50 / /mnt/stacked rw master:3 shared:9 - fuse.fusefat fusefat rw\n";

TEST(MountKind, ParsesTheKernelsLines) {
  struct Case {
    const char* line;
    bool parsed;
    std::uint64_t id;
    const char* mount_point;
    const char* type;
  };
  const Case cases[] = {
      {"51 22 0:45 / /mnt/fat rw,relatime - fuse.fusefat fusefat rw", true, 51, "/mnt/fat",
       "fuse.fusefat"},
      // Optional fields before the separator, none, or several.
      {"7 1 0:5 / /a rw shared:1 master:2 - tmpfs tmpfs rw", true, 7, "/a", "tmpfs"},
      {"8 1 0:5 /sub /b\\040c\\012d rw - xfs /dev/x rw", true, 8, "/b c\nd", "xfs"},
      // Not an escape: a backslash without three octal digits, or past a byte, stays.
      {"9 1 0:5 / /e\\04x\\400 rw - ext4 /dev/y rw", true, 9, "/e\\04x\\400", "ext4"},
      {"", false, 0, "", ""},
      {"x1 1 0:5 / /a rw - ext4 s rw", false, 0, "", ""},
      {"99999999999999999999 1 0:5 / /a rw - ext4 s rw", false, 0, "", ""},
      {"3 1 0:5 / /a rw shared:1", false, 0, "", ""},  // no separator
      {"3 1 0:5 / /a rw -", false, 0, "", ""},         // no type
      {"3 1 0:5 / relative rw - ext4 s rw", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<MountLine> line = ParseMountLine(c.line);
    ASSERT_EQ(line.has_value(), c.parsed) << c.line;
    if (!line) continue;
    EXPECT_EQ(line->id, c.id) << c.line;
    EXPECT_EQ(line->mount_point, c.mount_point) << c.line;
    EXPECT_EQ(line->type, c.type) << c.line;
  }
}

TEST(MountKind, FindsTheMountById) {
  EXPECT_EQ(MountTypeById(kTable, 51), "fuse.fusefat");
  EXPECT_EQ(MountTypeById(kTable, 52), "vfat");
  EXPECT_EQ(MountTypeById(kTable, 55), "ext4");
  EXPECT_EQ(MountTypeById(kTable, 56), "fuse.fusefat");
  EXPECT_EQ(MountTypeById(kTable, 5), "");  // a prefix of 51..56, not an id in the table
  EXPECT_EQ(MountTypeById(kTable, 999), "");
  // A last line the read cut before its newline is not taken.
  EXPECT_EQ(MountTypeById("60 1 0:5 / /x rw - fuse.fusefat fusefat rw", 60), "");
}

TEST(MountKind, FindsTheMountByTheLongestContainingPoint) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/", "ext4"},
      {"/home/survey", "ext4"},
      {"/mnt/fat", "fuse.fusefat"},
      {"/mnt/fat/deck/a", "fuse.fusefat"},
      {"/mnt/fat/inner", "vfat"},  // a mount inside the FAT one
      {"/mnt/fat/inner/x", "vfat"},
      {"/mnt/fat/innerx", "fuse.fusefat"},
      {"/mnt/fatter", "ext4"},  // a longer name, not inside /mnt/fat
      {"/mnt/fat card/x", "fuse.fusefat"},
      {"/mnt/back\\slash\ttab", "fuse.fusefat"},
      {"/mnt/stacked/x", "fuse.fusefat"},  // the later mount covers the earlier
      {"/dev/shm/h", "tmpfs"},
  };
  for (const Case& c : cases) EXPECT_EQ(MountTypeByPath(kTable, c.path), c.type) << c.path;
}

TEST(MountKind, ALongLineIsReadWhole) {
  const std::string point = "/mnt/" + std::string(5000, 'd');
  const std::string table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n61 22 0:5 / " + point +
                            " rw - fuse.fusefat fusefat " + std::string(3000, 'o') + "\n";
  EXPECT_EQ(MountTypeByPath(table, point + "/x"), "fuse.fusefat");
  EXPECT_EQ(MountTypeByPath(table, point.substr(0, 4000)), "ext4");
  EXPECT_EQ(MountTypeById(table, 61), "fuse.fusefat");
}

TEST(MountKind, OnlyFuseFatSerialises) {
  EXPECT_TRUE(SerialisingMountType("fuse.fusefat"));
  for (const char* type : {"vfat", "msdos", "ext4", "tmpfs", "xfs", "fuse", "fuseblk", "fuse.sshfs",
                           "fuse.fusefatx", ""}) {
    EXPECT_FALSE(SerialisingMountType(type)) << type;
  }
}

// This machine's own directories: none of the scratch kinds is FUSE, and a missing directory
// is no reason to give up the workers.
TEST(MountKind, LocalDirectoriesKeepTheirWorkers) {
  EXPECT_FALSE(SerialisesRequests(""));
  EXPECT_FALSE(SerialisesRequests("/proc/"));
  EXPECT_FALSE(SerialisesRequests("/no/such/directory/"));
}

}  // namespace
}  // namespace halfcell::platform
