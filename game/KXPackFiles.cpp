/*
 * Mounts a fixed list of pack archives into the virtual file system, one after another in table
 * order. MountPackFile takes a name as a path if that file exists, otherwise looks for it under
 * the pack folder, and passes the path to the file utility with the pack's mount point and
 * keep-existing choice.
 */
#include "KXPackFiles.h"

#include "USFileUtil.h"
#include "zl_assert.h"

#include <cstdio>
#include <cstring>

namespace {

const size_t kMaxPathLength = 256;
const char* const kPackFolder = "Win/";

struct PackFile {
  const char* mName;
  const char* mMountPoint;
  bool mKeepExisting;
};

// Only audio.pck passes keepExisting as true; pdata.pck and audio.pck both mount at the empty
// mount point.
const PackFile kPackFiles[] = {
    {"data.pck", "Data", false},
    {"pdata.pck", "", false},
    {"audio.pck", "", true},
};

}  // namespace

bool MountPackFile(const char* name, const char* mountPoint, bool keepExisting) {
  char path[kMaxPathLength];
  size_t packfileNameLength = std::strlen(name);
  if (USFileUtil::CheckFileExists(name, false)) {
    ZL_ASSERT_MSG(packfileNameLength < kMaxPathLength, "packfileNameLength < maxPathLength");
    // Copies the terminator too, so path is a complete C string.
    std::memcpy(path, name, packfileNameLength + 1);
  } else {
    // snprintf returns the length it would have written, so the assert below also catches a path
    // truncated to fit the buffer.
    packfileNameLength = static_cast<size_t>(std::snprintf(path, sizeof(path), "%sPacks/%s", kPackFolder, name));
    ZL_ASSERT_MSG(packfileNameLength < kMaxPathLength, "packfileNameLength < maxPathLength");
    if (!USFileUtil::CheckFileExists(path, false)) return false;
  }
  return USFileUtil::MountVirtualDirectory(mountPoint, path, keepExisting);
}

bool MountPackFiles() {
  bool mounted = true;
  for (const PackFile& pack : kPackFiles) {
    // A missing pack fails only itself: the game runs from loose files for what it lacks.
    if (!MountPackFile(pack.mName, pack.mMountPoint, pack.mKeepExisting)) mounted = false;
  }
  return mounted;
}
