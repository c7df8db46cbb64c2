#ifndef USDIRECTORYITERATOR_H
#define USDIRECTORYITERATOR_H

#include "zl_util.h"

#include <string>

// Walks the working directory's files or its sub-directories separately.
class USDirectoryIterator {
 public:
  USDirectoryIterator() = default;
  ~USDirectoryIterator();
  USDirectoryIterator(const USDirectoryIterator&) = delete;
  USDirectoryIterator& operator=(const USDirectoryIterator&) = delete;

  void Start();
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
