// Reading every entry of a large zip (made by the zip tool: a few hundred MB of
// stored and deflated files) through the virtual file system, against reading
// and inflating the same entries directly in one loop, each the fastest plain
// way: whole-entry reads (one read of the entry's size) and scripts' whole
// reads (io.open(path):read("*a") in the engine's Lua) against bare libdeflate
// inflating each entry into one buffer, as the file layer does; streaming
// reads (64 KB at a time) against bare zlib inflating into a 64 KB buffer
// (libdeflate cannot stream). All report uncompressed MB/s, and the ratios are
// printed at the end. Mounting packs of ever more folders shows its cost per
// folder (items per second): its instructions per folder stay flat (about
// 2,100 from 16,384 to 65,534 folders, counted with callgrind), its time per
// folder grows as the folder table outgrows the caches.
#include "AKU.h"
#include "FolderPack.h"
#include "RIRALuaState.h"
#include "ZLFileSystem.h"
#include "ZLZipArchive.h"
#include "zl_util.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

size_t LargestEntry() {
  size_t largest = 0;
  for (const Entry& entry : Entries()) largest = std::max<size_t>(largest, entry.mSize);
  return largest;
}

std::string MountedPath(const Entry& entry) {
  return "/rira_bench_mount/" + entry.mPath;
}

// Runs the loop over every entry on the mounted archive.
template <typename ReadEntry>
void RunFileLayer(benchmark::State& state, ReadEntry readEntry) {
  zl_init();
  if (zl_mount_virtual("/rira_bench_mount", ArchivePath().c_str()) != 0) std::abort();
  for (auto _ : state) {
    for (const Entry& entry : Entries()) {
      ZLFILE* file = zl_fopen(MountedPath(entry).c_str(), "rb");
      readEntry(entry, file);
      zl_fclose(file);
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalSize());
  zl_cleanup();
}

void BM_FileLayerWhole(benchmark::State& state) {
  std::vector<char> buffer(LargestEntry());
  RunFileLayer(state, [&buffer](const Entry& entry, ZLFILE* file) {
    if (zl_fread(buffer.data(), 1, entry.mSize, file) != entry.mSize) std::abort();
    benchmark::DoNotOptimize(buffer.data());
  });
}

// Each entry read whole by a script: one string an entry, as games load data.
void BM_LuaWhole(benchmark::State& state) {
  static lua_State* L = [] {
    CreateContext();
    if (zl_mount_virtual("/rira_bench_lua", ArchivePath().c_str()) != 0) std::abort();
    lua_State* state = AKUGetLuaState();
    luaL_dostring(state, "function readAll(paths)\n"
                         "  for _, path in ipairs(paths) do\n"
                         "    local file = assert(io.open(path, 'rb'))\n"
                         "    assert(file:read('*a'))\n"
                         "    file:close()\n"
                         "  end\n"
                         "  collectgarbage()\n"
                         "end\n");
    return state;
  }();
  lua_getglobal(L, "readAll");
  lua_createtable(L, static_cast<int>(Entries().size()), 0);
  for (size_t i = 0; i < Entries().size(); ++i) {
    lua_pushstring(L, ("/rira_bench_lua/" + Entries()[i].mPath).c_str());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  for (auto _ : state) {
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
  }
  lua_pop(L, 2);
  state.SetBytesProcessed(state.iterations() * TotalSize());
}

void BM_FileLayerStreaming(benchmark::State& state) {
  std::vector<char> buffer(kReadSize);
  RunFileLayer(state, [&buffer](const Entry&, ZLFILE* file) {
    while (zl_fread(buffer.data(), 1, kReadSize, file) == kReadSize) {
    }
    benchmark::DoNotOptimize(buffer.data());
  });
}

// Leaves the archive at the entry's data.
void SeekToData(FILE* archive, const Entry& entry) {
  unsigned char header[30];
  std::fseek(archive, entry.mOffset, SEEK_SET);
  if (std::fread(header, 1, 30, archive) != 30) std::abort();
  std::fseek(archive, (header[26] | header[27] << 8) + (header[28] | header[29] << 8), SEEK_CUR);
}

void ReadStored(FILE* archive, const Entry& entry, std::vector<Bytef>& out) {
  for (uint32_t left = entry.mSize; left > 0;) {
    size_t got = std::fread(out.data(), 1, std::min<size_t>(left, out.size()), archive);
    if (got == 0) std::abort();
    left -= static_cast<uint32_t>(got);
  }
}

// Inflates with zlib into out, wrapping around when out is smaller than the entry.
void InflateWithZlib(FILE* archive, const Entry& entry, std::vector<Bytef>& in, std::vector<Bytef>& out) {
  z_stream stream = {};
  inflateInit2(&stream, -MAX_WBITS);
  uint32_t left = entry.mCompressedSize;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      stream.avail_in = static_cast<uInt>(std::fread(in.data(), 1, std::min<size_t>(left, kReadSize), archive));
      stream.next_in = in.data();
      left -= stream.avail_in;
    }
    if (stream.avail_out == 0 || !stream.next_out) {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
    }
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) std::abort();
  }
  inflateEnd(&stream);
}

void InflateWithLibdeflate(FILE* archive, const Entry& entry, std::vector<Bytef>& in, std::vector<Bytef>& out,
                           libdeflate_decompressor* decompressor) {
  if (std::fread(in.data(), 1, entry.mCompressedSize, archive) != entry.mCompressedSize) std::abort();
  if (libdeflate_deflate_decompress(decompressor, in.data(), entry.mCompressedSize, out.data(), entry.mSize,
                                    nullptr) != LIBDEFLATE_SUCCESS)
    std::abort();
}

// Runs the loop over every entry of the archive opened as a plain file.
template <typename Inflate>
void RunBare(benchmark::State& state, size_t outSize, Inflate inflateEntry) {
  std::vector<Bytef> in(LargestEntry()), out(outSize);
  for (auto _ : state) {
    FILE* archive = std::fopen(ArchivePath().c_str(), "rb");
    for (const Entry& entry : Entries()) {
      SeekToData(archive, entry);
      if (entry.mCompression == 0)
        ReadStored(archive, entry, out);
      else
        inflateEntry(archive, entry, in, out);
    }
    std::fclose(archive);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * TotalSize());
}

void BM_BareLibdeflateWhole(benchmark::State& state) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  RunBare(state, LargestEntry(), [decompressor](FILE* archive, const Entry& entry, auto& in, auto& out) {
    InflateWithLibdeflate(archive, entry, in, out, decompressor);
  });
  libdeflate_free_decompressor(decompressor);
}

void BM_BareZlibStreaming(benchmark::State& state) {
  RunBare(state, kReadSize, InflateWithZlib);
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
  state.SetItemsProcessed(state.iterations() * state.range(0));
  fs::remove(pack);
}

// Keeps each run's uncompressed MB/s so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      mMegabytesPerSecond[run.run_name.function_name] = TotalSize() / seconds / 1e6;
    }
  }

  void PrintRatio(const char* label, const std::string& layer, const std::string& bare) {
    if (!mMegabytesPerSecond.count(layer) || !mMegabytesPerSecond.count(bare)) return;
    double layerRate = mMegabytesPerSecond[layer];
    double bareRate = mMegabytesPerSecond[bare];
    std::printf("%s: file layer %.0f MB/s, bare %.0f MB/s, ratio %.2f (time ratio %.2f)\n", label, layerRate, bareRate,
                layerRate / bareRate, bareRate / layerRate);
  }

 private:
  std::map<std::string, double> mMegabytesPerSecond;
};

}  // namespace

BENCHMARK(BM_MountFolders)->RangeMultiplier(4)->Range(1024, 65534)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLayerWhole)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareLibdeflateWhole)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LuaWhole)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FileLayerStreaming)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareZlibStreaming)->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("whole entries against bare libdeflate", "BM_FileLayerWhole", "BM_BareLibdeflateWhole");
  reporter.PrintRatio("scripts' whole reads against bare libdeflate", "BM_LuaWhole", "BM_BareLibdeflateWhole");
  reporter.PrintRatio("streaming against bare zlib streaming", "BM_FileLayerStreaming", "BM_BareZlibStreaming");
  benchmark::Shutdown();
  return 0;
}
