/*
 * Tests the portable system helpers and the thread wrappers against the running process and the
 * real operating system. The areas covered are memory figures, names, the home directory, random
 * bytes, file replacement, the monotonic clock, flushing that must not wait, immediate exit and
 * thread joining. Each test stands alone. The HOME test saves HOME and puts it back, and the
 * replace test removes the folder it makes.
 */
#include "zl_system.h"
#include "zl_thread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a non-blocking pipe holds now.
std::string Drain(int descriptor) {
  std::string bytes;
  char chunk[4096];
  ssize_t count;
  while ((count = read(descriptor, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(count));
  return bytes;
}

TEST(ZLSystem, MemoryFiguresAreSaneForThisProcess) {
  ZLProcessMemory memory = zl_process_memory();
  EXPECT_GT(memory.mResident, 0);
  EXPECT_GE(memory.mVirtual, memory.mResident);
  EXPECT_GT(zl_free_memory(), 0);
  EXPECT_GT(zl_available_memory(), 0);
  EXPECT_GE(zl_processor_count(), 1u);
}

TEST(ZLSystem, MachineNamesAreNeverEmpty) {
  EXPECT_FALSE(zl_host_name().empty());
  EXPECT_EQ(zl_host_address("localhost"), "127.0.0.1");
  // A name that does not resolve falls back to the loopback address rather than to an empty
  // string.
  EXPECT_EQ(zl_host_address("name.that.does.not.resolve.invalid"), "127.0.0.1");
  EXPECT_FALSE(zl_kernel_release().empty());
}

TEST(ZLSystem, HomeComesFromTheEnvironmentFirst) {
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/srv/somebody", 1);
  EXPECT_EQ(zl_home_directory(), "/srv/somebody");
  // An empty HOME still yields some non-empty directory.
  setenv("HOME", "", 1);
  EXPECT_FALSE(zl_home_directory().empty());
  setenv("HOME", saved.c_str(), 1);
}

TEST(ZLSystem, RandomBytesDifferBetweenCalls) {
  unsigned char first[32] = {};
  unsigned char second[32] = {};
  ASSERT_TRUE(zl_random_bytes(first, sizeof(first)));
  ASSERT_TRUE(zl_random_bytes(second, sizeof(second)));
  EXPECT_NE(std::string(first, first + 32), std::string(second, second + 32));
  EXPECT_TRUE(zl_random_bytes(nullptr, 0));
}

TEST(ZLSystem, ReplaceFileSwapsWholeContentsAndLeavesNoTemporary) {
  fs::path folder = fs::temp_directory_path() / ("zl_replace_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::path target = folder / "udid";
  // The second, shorter content must leave no trailing bytes of "first\n".
  ASSERT_TRUE(zl_replace_file(target.c_str(), "first\n", 6));
  ASSERT_TRUE(zl_replace_file(target.c_str(), "2\n", 2));
  EXPECT_EQ(ReadAll(target), "2\n");
  // A missing parent folder makes the replacement fail. Afterwards only the target remains in the
  // folder, so no temporary file was left behind.
  EXPECT_FALSE(zl_replace_file((folder / "missing" / "udid").c_str(), "x", 1));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

TEST(ZLSystem, MonotonicClockNeverGoesBack) {
  uint64_t before = 0;
  uint64_t after = 0;
  ASSERT_TRUE(zl_monotonic_ns(before));
  zl_thread_sleep_ms(2);
  ASSERT_TRUE(zl_monotonic_ns(after));
  // 2 ms is 2,000,000 ns, so the difference must cover at least the sleep.
  EXPECT_GE(after - before, 2000000u);
}

// A stream another thread holds, or whose pipe has no room, keeps its bytes
// rather than hold up the caller; a free one hands them on.
TEST(ZLSystem, FlushIfFreeNeverWaits) {
  int ends[2];
  // O_NONBLOCK applies to both ends, so Drain returns once the pipe is empty and the filling loop
  // below stops once it is full.
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  FILE* stream = fdopen(ends[1], "w");
  ASSERT_NE(stream, nullptr);
  // "kept" stays in the stdio buffer until a flush.
  std::fputs("kept", stream);
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    flockfile(stream);
    held = true;
    while (!done) zl_thread_yield();
    funlockfile(stream);
  });
  while (!held) zl_thread_yield();
  // The other thread holds the stream lock, so this flush must skip.
  zl_flush_if_free(stream);
  EXPECT_EQ(Drain(ends[0]), "");
  done = true;
  holder.join();
  zl_flush_if_free(stream);
  EXPECT_EQ(Drain(ends[0]), "kept");

  const std::string block(4096, 'x');
  // Writes fail once the pipe is full.
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  // Blocking from here: a flush into the full pipe would wait for good.
  ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);
  std::fputs("late", stream);
  zl_flush_if_free(stream);
  // This drain also takes out the filler, which empties the pipe so the fclose below has room to
  // deliver "late".
  EXPECT_EQ(Drain(ends[0]).find("late"), std::string::npos);
  std::fclose(stream);
  EXPECT_EQ(Drain(ends[0]), "late");
  close(ends[0]);
}

TEST(ZLSystem, ExitNowSkipsExitHandlersAndKeepsTheStatus) {
  // The exit handler would end the process with 99, so status 7 shows it never ran; EXPECT_EXIT
  // runs the block in a child process.
  EXPECT_EXIT(
      {
        std::atexit([] { std::_Exit(99); });
        zl_exit_now(7);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(ZLThread, ThreadsRunJoinAndTakeNullAsEnded) {
  static std::atomic<int> runs{0};
  runs = 0;
  auto entry = [](void*) -> void* {
    ++runs;
    return nullptr;
  };
  // Started with third arguments 1 and 0; each thread must still run exactly once.
  ZLTHREAD* tiny = zl_thread_start(entry, nullptr, 1);
  ASSERT_NE(tiny, nullptr);
  zl_thread_join(tiny);
  ZLTHREAD* polled = zl_thread_start(entry, nullptr, 0);
  ASSERT_NE(polled, nullptr);
  while (!zl_thread_try_join(polled)) zl_thread_yield();
  EXPECT_EQ(runs, 2);
  // A null handle counts as already ended; join and detach ignore it.
  EXPECT_TRUE(zl_thread_try_join(nullptr));
  zl_thread_join(nullptr);
  zl_thread_detach(nullptr);
}

}  // namespace
