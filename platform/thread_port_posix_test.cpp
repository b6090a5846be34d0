/*
 * Tests the pthread layer from inside the created threads. RecordSelf fills a Probe with what the
 * thread sees of its own id, name and stack size. RunProbe creates and joins the thread, so the
 * probe's fields are written before the test reads them.
 */
#include "platform/thread_port.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace {

struct Probe {
  uint32_t seenId = 0;
  std::string seenName;
  size_t stackBytes = 0;
  const char* nameToSet = nullptr;
};

void RecordSelf(void* arg) {
  auto* probe = static_cast<Probe*>(arg);
  probe->seenId = Platform::CurrentThreadId();
  if (probe->nameToSet != nullptr) Platform::SetCurrentThreadName(probe->nameToSet);
  probe->seenName = Platform::CurrentThreadName();
  pthread_attr_t attr;
  // Reads the running thread's real attributes, so the stack size is the one actually granted.
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &probe->stackBytes);
  pthread_attr_destroy(&attr);
}

Probe RunProbe(uint32_t stackSize, const char* name, uint32_t* createdId = nullptr) {
  Probe probe;
  probe.nameToSet = name;
  Platform::ThreadHandle handle;
  uint32_t id = 0;
  EXPECT_TRUE(Platform::CreateThread(handle, id, stackSize, RecordSelf, &probe));
  EXPECT_TRUE(handle.open);
  // The join must come before returning, since the thread writes into this stack-held probe.
  EXPECT_TRUE(Platform::JoinThread(handle));
  EXPECT_FALSE(handle.open);
  if (createdId != nullptr) *createdId = id;
  return probe;
}

TEST(ThreadPortTest, CreatedThreadKnowsTheIdItsCreatorWasGiven) {
  uint32_t createdId = 0;
  const Probe probe = RunProbe(0, nullptr, &createdId);
  EXPECT_NE(createdId, 0u);
  EXPECT_EQ(probe.seenId, createdId);
  // The test's own thread has a different id from the created thread.
  EXPECT_NE(probe.seenId, Platform::CurrentThreadId());
}

TEST(ThreadPortTest, IdsAreStablePerThreadAndDistinctAcrossThreads) {
  const uint32_t mine = Platform::CurrentThreadId();
  EXPECT_EQ(mine, Platform::CurrentThreadId());
  std::set<uint32_t> ids{mine};
  for (int i = 0; i < 4; ++i) ids.insert(RunProbe(0, nullptr).seenId);
  uint32_t foreign = 0;
  std::thread([&foreign] { foreign = Platform::CurrentThreadId(); }).join();
  ids.insert(foreign);
  // Six ids: the test thread, four created threads, and a std::thread that never went through
  // CreateThread and got its id lazily.
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_EQ(ids.count(0u), 0u);
}

TEST(ThreadPortTest, StackSizeIsRaisedToTheMinimumAndRoundedToPages) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // A request of 1 byte is raised to at least the platform minimum.
  EXPECT_GE(RunProbe(1, nullptr).stackBytes, static_cast<size_t>(PTHREAD_STACK_MIN));
  const size_t odd = RunProbe(1024 * 1024 + 1, nullptr).stackBytes;
  EXPECT_GE(odd, 1024u * 1024u + 1u);
  // 1048577 bytes cannot be a whole number of pages, so a page multiple here shows it was rounded
  // up.
  EXPECT_EQ(odd % page, 0u);
}

TEST(ThreadPortTest, NamesAreCutToFifteenBytes) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"dorn", "dorn"},
      {"PatchInstallImpl", "PatchInstallImp"},
      {"0123456789abcde", "0123456789abcde"},
      {"", ""},
  };
  // A 16-byte name loses its last byte; exactly 15 bytes or an empty name is kept whole.
  for (const auto& c : cases) {
    EXPECT_EQ(RunProbe(0, c.given).seenName, c.kept) << c.given;
  }
}

TEST(ThreadPortTest, JoinWithoutAThreadFails) {
  Platform::ThreadHandle none;
  // A default handle has open false, so no pthread_join is attempted.
  EXPECT_FALSE(Platform::JoinThread(none));
}

int AllowedProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  return CPU_COUNT(&set);
}

TEST(ThreadPortTest, PinBindsToOneProcessorAndAllowAllReleasesIt) {
  // Runs in its own std::thread so the pinning never sticks to the test runner's thread.
  std::thread([] {
    const int before = AllowedProcessorCount();
    ASSERT_TRUE(Platform::PinCurrentThread(32));  // 32 mod 32 = processor 0
    EXPECT_EQ(AllowedProcessorCount(), 1);
    cpu_set_t set;
    sched_getaffinity(0, sizeof(set), &set);
    EXPECT_TRUE(CPU_ISSET(0, &set));
    Platform::AllowAllProcessors();
    // Allowing all processors should give back the count the thread had before it was pinned.
    EXPECT_EQ(AllowedProcessorCount(), before);
  }).join();
}

}  // namespace
