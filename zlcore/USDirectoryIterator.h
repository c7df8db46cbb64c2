#ifndef USDIRECTORYITERATOR_H
#define USDIRECTORYITERATOR_H

#include "zl_util.h"

#include <string>

// Walks the files or the sub-directories of a directory separately.
class USDirectoryIterator {
 public:
  USDirectoryIterator() = default;
  ~USDirectoryIterator();
  USDirectoryIterator(const USDirectoryIterator&) = delete;
  USDirectoryIterator& operator=(const USDirectoryIterator&) = delete;

  // The working directory.
  void Start();
  // The directory at the path, leaving the working directory alone; false
  // when there is none.
  bool Start(const char* path);
  const char* NextFile();
  const char* NextDirectory();
  const char* Current() const { return mCurrent.empty() ? nullptr : mCurrent.c_str(); }

 private:
  const char* NextOfKind(bool directory);
  void Close();

  ZLDIR* mIterator = nullptr;
  std::string mCurrent;
};

#endif
