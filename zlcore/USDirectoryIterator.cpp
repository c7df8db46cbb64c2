/*
 * Lists a directory through the zl_dir calls and hands back either its files or its
 * sub-directories, one name at a time. Start closes any open listing, clears the current name, and
 * opens the working directory or a path; NextFile and NextDirectory both go through NextOfKind. A
 * returned name points into mCurrent and is replaced by the next call.
 */
#include "USDirectoryIterator.h"

USDirectoryIterator::~USDirectoryIterator() {
  Close();
}

void USDirectoryIterator::Close() {
  zl_dir_close(mIterator);
  mIterator = nullptr;
}

void USDirectoryIterator::Start() {
  Close();
  mCurrent.clear();
  mIterator = zl_dir_open();
}

bool USDirectoryIterator::Start(const char* path) {
  Close();
  mCurrent.clear();
  mIterator = zl_dir_open_path(path);
  return mIterator != nullptr;
}

const char* USDirectoryIterator::NextFile() {
  return NextOfKind(false);
}

const char* USDirectoryIterator::NextDirectory() {
  return NextOfKind(true);
}

const char* USDirectoryIterator::NextOfKind(bool directory) {
  mCurrent.clear();
  while (zl_dir_read_entry(mIterator)) {
    if ((zl_dir_entry_is_subdir(mIterator) != 0) != directory) continue;
    const char* name = zl_dir_entry_name(mIterator);
    mCurrent = name ? name : "";
    return Current();
  }
  // mCurrent was cleared above, so Current gives null at the end as well.
  return nullptr;
}
