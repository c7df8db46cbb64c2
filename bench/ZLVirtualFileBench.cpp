// Reading every entry of a large zip (made by the zip tool: a few hundred MB of
// stored and deflated files) through the virtual file system, against reading
// and inflating the same entries with zlib directly in one loop. Both report
// uncompressed MB/s; the file layer should stay within 10% of bare zlib.
// Mounting packs of ever more folders shows its cost per folder, which must stay flat.
#include "FolderPack.h"
#include "ZLFileSystem.h"
#include "ZLZipArchive.h"
#include "zl_util.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kFolder = "/tmp/rira_vfs_bench";
const int kTextFiles = 48;
const int kNoiseFiles = 16;
const size_t kFileSize = 4 << 20;
const size_t kReadSize = 64 << 10;

struct Entry {
  std::string mPath;
  uint32_t mOffset;
  uint16_t mCompression;
  uint32_t mCompressedSize;
  uint32_t mSize;
};

uint32_t Next(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Word salad deflates about as well as game scripts and text data do.
std::string TextFile(uint32_t seed) {
  static const char* const kWords[] = {"mesh", "texture", "layer", "prop", "curve", "deck", "shader", "anim",
                                       "local", "function", "return", "end", "=", "{", "}", "0.25", "1024"};
  std::string text;
  text.reserve(kFileSize);
  while (text.size() < kFileSize) {
    text += kWords[Next(seed) % (sizeof(kWords) / sizeof(kWords[0]))];
    text += Next(seed) % 9 ? ' ' : '\n';
    if (Next(seed) % 5 == 0) text += std::to_string(Next(seed) % 100000);
  }
  text.resize(kFileSize);
  return text;
}

std::string NoiseFile(uint32_t seed) {
  std::string bytes(kFileSize, '\0');
  for (char& c : bytes) c = static_cast<char>(Next(seed));
  return bytes;
}

std::string ArchivePath() {
  return std::string(kFolder) + "/bench.zip";
}

// The archive is made once and kept for later runs.
void AffirmArchive() {
  if (fs::exists(ArchivePath())) return;
  fs::path source = fs::path(kFolder) / "source";
  fs::create_directories(source / "text");
  fs::create_directories(source / "noise");
  for (int i = 0; i < kTextFiles; ++i) std::ofstream(source / "text" / (std::to_string(i) + ".txt"), std::ios::binary) << TextFile(i + 1);
  for (int i = 0; i < kNoiseFiles; ++i) std::ofstream(source / "noise" / (std::to_string(i) + ".bin"), std::ios::binary) << NoiseFile(i + 100);
  std::string command = "cd " + source.string() + " && zip -q -r -n .bin " + ArchivePath() + ".part . && mv " +
                        ArchivePath() + ".part " + ArchivePath();
  if (std::system(command.c_str()) != 0) std::abort();
  fs::remove_all(source);
}

void CollectEntries(const ZLZipFileDir& dir, const std::string& prefix, std::vector<Entry>& entries) {
  for (const ZLZipFileDir* child = dir.mChildDirs; child; child = child->mNext) {
    CollectEntries(*child, prefix + child->mName, entries);
  }
  for (const ZLZipFileEntry* file = dir.mChildFiles; file; file = file->mNext) {
    entries.push_back({prefix + file->mName, file->mFileHeaderAddr, file->mCompression, file->mCompressedSize,
                       file->mUncompressedSize});
  }
}

const std::vector<Entry>& Entries() {
  static std::vector<Entry> entries = [] {
    AffirmArchive();
    ZLZipArchive archive;
    if (archive.OpenArchive(ArchivePath().c_str()) != 0) std::abort();
    std::vector<Entry> list;
    CollectEntries(archive.GetRoot(), "", list);
    return list;
  }();
  return entries;
}

int64_t TotalSize() {
  int64_t total = 0;
  for (const Entry& entry : Entries()) total += entry.mSize;
  return total;
}

void BM_VirtualFileSystem(benchmark::State& state) {
  const std::vector<Entry>& entries = Entries();
  zl_init();
  if (zl_mount_virtual("/rira_bench_mount", ArchivePath().c_str()) != 0) std::abort();
  std::vector<char> buffer(kReadSize);
  for (auto _ : state) {
    for (const Entry& entry : entries) {
      ZLFILE* file = zl_fopen(("/rira_bench_mount/" + entry.mPath).c_str(), "rb");
      while (zl_fread(buffer.data(), 1, kReadSize, file) == kReadSize) {
      }
      zl_fclose(file);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * TotalSize());
  zl_cleanup();
}

void InflateEntry(FILE* archive, const Entry& entry, std::vector<Bytef>& in, std::vector<Bytef>& out) {
  unsigned char header[30];
  std::fseek(archive, entry.mOffset, SEEK_SET);
  if (std::fread(header, 1, 30, archive) != 30) std::abort();
  std::fseek(archive, (header[26] | header[27] << 8) + (header[28] | header[29] << 8), SEEK_CUR);
  if (entry.mCompression == 0) {
    for (uint32_t left = entry.mSize; left > 0;) left -= std::fread(out.data(), 1, std::min<size_t>(left, kReadSize), archive);
    return;
  }
  z_stream stream = {};
  inflateInit2(&stream, -MAX_WBITS);
  uint32_t left = entry.mCompressedSize;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      stream.avail_in = std::fread(in.data(), 1, std::min<size_t>(left, kReadSize), archive);
      stream.next_in = in.data();
      left -= stream.avail_in;
    }
    stream.next_out = out.data();
    stream.avail_out = kReadSize;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) std::abort();
  }
  inflateEnd(&stream);
}

void BM_BareZlib(benchmark::State& state) {
  const std::vector<Entry>& entries = Entries();
  std::vector<Bytef> in(kReadSize), out(kReadSize);
  for (auto _ : state) {
    FILE* archive = std::fopen(ArchivePath().c_str(), "rb");
    for (const Entry& entry : entries) InflateEntry(archive, entry, in, out);
    std::fclose(archive);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * TotalSize());
}

void BM_MountFolders(benchmark::State& state) {
  fs::create_directories(kFolder);
  std::string pack = std::string(kFolder) + "/folders.zip";
  if (!WriteFolderPack(pack, static_cast<uint16_t>(state.range(0)))) std::abort();
  for (auto _ : state) {
    ZLZipArchive archive;
    if (archive.OpenArchive(pack.c_str()) != 0) std::abort();
    benchmark::DoNotOptimize(archive.GetRoot().mChildDirs);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  fs::remove(pack);
}

}  // namespace

BENCHMARK(BM_MountFolders)->RangeMultiplier(4)->Range(1024, 65534)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_VirtualFileSystem)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareZlib)->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
