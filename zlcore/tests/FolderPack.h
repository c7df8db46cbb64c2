/*
 * Builds a minimal zip for tests. Each local header and its name are written first, with their
 * offsets recorded. Central directory records then point back at those offsets, and an end record
 * gives the count and extent of the directory. Every other field stays zero, so entries carry no
 * data.
 */
#ifndef FOLDERPACK_H
#define FOLDERPACK_H

#include "ZLZipArchive.h"

#include <cstdio>
#include <string>
#include <vector>

// Writes a zip of `folders` empty folders "d0/", "d1/"... and an empty file
// "last.txt" in the last of them, through the archive's own record writers.
inline bool WriteFolderPack(const std::string& path, uint16_t folders) {
  std::vector<std::string> names;
  for (uint16_t i = 0; i < folders; ++i) names.push_back("d" + std::to_string(i) + "/");
  // For example, with folders = 3 the file is "d2/last.txt". folders must be at least 1, because
  // back() needs a folder.
  names.push_back(names.back() + "last.txt");

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = true;
  std::vector<uint32_t> offsets;
  for (const std::string& name : names) {
    // These offsets become each central record's mFileHeaderAddr.
    offsets.push_back(static_cast<uint32_t>(std::ftell(file)));
    ZLFileHeader local;
    local.mSignature = ZIP_LOCAL_SIGNATURE;
    local.mNameLength = static_cast<uint16_t>(name.size());
    written = written && local.Write(file) && std::fwrite(name.data(), 1, name.size(), file) == name.size();
  }
  ZLZipArchiveHeader end;
  // The directory starts right after the last local record.
  end.mCDAddr = static_cast<uint32_t>(std::ftell(file));
  for (size_t i = 0; i < names.size(); ++i) {
    ZLZipEntryHeader entry;
    entry.mSignature = ZIP_CENTRAL_SIGNATURE;
    entry.mNameLength = static_cast<uint16_t>(names[i].size());
    entry.mFileHeaderAddr = offsets[i];
    written = written && entry.Write(file) && std::fwrite(names[i].data(), 1, names[i].size(), file) == names[i].size();
  }
  end.mSignature = ZIP_END_SIGNATURE;
  // There are folders + 1 entries, and they must fit in 16 bits.
  end.mTotalEntries = end.mTotalDiskEntries = static_cast<uint16_t>(names.size());
  end.mCDSize = static_cast<uint32_t>(std::ftell(file)) - end.mCDAddr;
  written = written && end.Write(file);
  // The file is closed whether or not writing failed.
  return std::fclose(file) == 0 && written;
}

#endif
