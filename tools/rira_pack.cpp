// Writes a packed archive: the zip layout with the packed signatures and
// scrambled entry names, as the engine's archive reader expects.
//   rira_pack <archive> <folder>
// Every file below the folder becomes an entry named by its path inside it;
// an entry is deflated unless deflating would not make it smaller.

#include "ZLZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the unscrambled name and the central-directory header that WriteEntry fills. WritePack
// keeps one per file so that WriteDirectory can write the directory after all the data.
struct PackEntry {
  std::string mName;
  ZLZipEntryHeader mHeader;
};

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The negative window bits select raw deflate, with no zlib header or trailer. The output buffer
// is sized by deflateBound, so one Z_FINISH call is expected to finish, and only Z_STREAM_END
// counts as success.
bool DeflateRaw(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
  z_stream stream = {};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

std::vector<fs::path> ListFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Sorting the paths makes the entry order the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The scrambling takes the entry's local header offset as well as the name, so the local and
// central copies must pass the same address.
std::string Scrambled(const std::string& name, uint32_t fileHeaderAddr) {
  std::string scrambled = name;
  ZLZipArchive::ScrambleNames(&scrambled[0], scrambled.size(), fileHeaderAddr);
  return scrambled;
}

bool WriteEntry(FILE* out, const fs::path& folder, const fs::path& file, PackEntry& entry) {
  std::vector<uint8_t> data = ReadWholeFile(file);
  std::vector<uint8_t> packed;
  // An entry is stored deflated only if deflate succeeded and its output is strictly smaller. For
  // example, a 10-byte file that deflates to 12 bytes is stored as is, with compression 0.
  bool deflated = DeflateRaw(data, packed) && packed.size() < data.size();
  const std::vector<uint8_t>& stored = deflated ? packed : data;

  entry.mName = fs::relative(file, folder).generic_string();
  ZLZipEntryHeader& header = entry.mHeader;
  header.mSignature = PACK_CENTRAL_SIGNATURE;
  header.mVersionMadeBy = 20;
  header.mVersionNeeded = 20;
  header.mCompression = deflated ? Z_DEFLATED : 0;
  // The CRC covers the uncompressed bytes, whichever form is stored.
  header.mCrc32 = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  header.mCompressedSize = static_cast<uint32_t>(stored.size());
  header.mUncompressedSize = static_cast<uint32_t>(data.size());
  header.mNameLength = static_cast<uint16_t>(entry.mName.size());
  // Taken before the local header is written, so it is the offset at which this entry's local
  // header starts.
  header.mFileHeaderAddr = static_cast<uint32_t>(std::ftell(out));

  ZLFileHeader local;
  local.mSignature = PACK_LOCAL_SIGNATURE;
  local.mVersionNeeded = header.mVersionNeeded;
  local.mCompression = header.mCompression;
  local.mCrc32 = header.mCrc32;
  local.mCompressedSize = header.mCompressedSize;
  local.mUncompressedSize = header.mUncompressedSize;
  local.mNameLength = header.mNameLength;
  std::string name = Scrambled(entry.mName, header.mFileHeaderAddr);
  return local.Write(out) && std::fwrite(name.data(), 1, name.size(), out) == name.size() &&
         std::fwrite(stored.data(), 1, stored.size(), out) == stored.size();
}

bool WriteDirectory(FILE* out, const std::vector<PackEntry>& entries) {
  ZLZipArchiveHeader end;
  end.mSignature = PACK_END_SIGNATURE;
  // Both counts are 16-bit, which is why WritePack rejects more than 65535 files.
  end.mTotalDiskEntries = end.mTotalEntries = static_cast<uint16_t>(entries.size());
  // The directory starts where the last entry's data ended. If it starts at 5000 and ends at 5300,
  // then mCDSize is 300.
  end.mCDAddr = static_cast<uint32_t>(std::ftell(out));
  for (const PackEntry& entry : entries) {
    std::string name = Scrambled(entry.mName, entry.mHeader.mFileHeaderAddr);
    if (!entry.mHeader.Write(out) || std::fwrite(name.data(), 1, name.size(), out) != name.size()) return false;
  }
  end.mCDSize = static_cast<uint32_t>(std::ftell(out)) - end.mCDAddr;
  return end.Write(out);
}

bool WritePack(const char* archive, const fs::path& folder) {
  std::vector<fs::path> files = ListFiles(folder);
  // An empty folder is rejected too, so an archive always has at least one entry.
  if (files.empty() || files.size() > 0xFFFF) {
    std::fprintf(stderr, "rira_pack: %zu files in %s; a pack holds 1 to 65535\n", files.size(), folder.c_str());
    return false;
  }
  FILE* out = std::fopen(archive, "wb");
  if (!out) {
    std::perror(archive);
    return false;
  }
  std::vector<PackEntry> entries(files.size());
  bool written = true;
  // Writing stops at the first entry that fails, and the directory is then skipped.
  for (size_t i = 0; written && i < files.size(); ++i) written = WriteEntry(out, folder, files[i], entries[i]);
  written = written && WriteDirectory(out, entries);
  // fclose always runs, and its result joins the outcome, so a failed flush of buffered data is
  // still reported.
  written = std::fclose(out) == 0 && written;
  if (!written) std::fprintf(stderr, "rira_pack: could not write %s\n", archive);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rira_pack <archive> <folder>\n");
    return 2;
  }
  if (!fs::is_directory(argv[2])) {
    std::fprintf(stderr, "rira_pack: %s is not a folder\n", argv[2]);
    return 2;
  }
  return WritePack(argv[1], argv[2]) ? 0 : 1;
}
