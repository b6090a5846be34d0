#pragma once
// Reads the states (size, SHA-1) of a patch's targets ahead of the check
// pass, on a second thread, while the check pass reads and checks the
// patch's bytes on the caller's: the hashing of one target overlaps with the
// checking of the entries before it on the other core. The second thread
// skims its own view of the patch for the entries' paths (data passed by,
// no checksum compared) and reads each entry's state in the patch's order.
// Hashing costs more than checking, so a caller that would wait for the
// entry the second thread is reading reads the next waiting one itself
// meanwhile: both cores hash. At most kDepth entries wait, skimmed or read,
// so the memory stays flat whatever the patch holds. A state is only handed
// to an entry of the same path at the same place in the patch; anything
// else ends the look-ahead and the caller reads the state itself.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "component/patch/diravor/check_projection.h"
#include "component/patch/diravor/diravor_reader.h"
#include "foundation/misc/utf8_string.h"
#include "foundation/thread/thread.h"

namespace Component::Patch::DiRavor {

class DigestAhead final : private Dorn::Thread::Thread {
 public:
  using Utf8String = Dorn::Misc::Utf8String;
  // The state of the target of an entry path. Runs on either thread, on both
  // at once for different paths; throws the code of a failure with the
  // thread's error ring telling why, and changes nothing on disk.
  using StateReader = std::function<FileState(const Utf8String& entryPath)>;

  static constexpr size_t kDepth = 64;
  // Entries the second thread keeps skimmed and unread ahead of the one it
  // reads: the ones a waiting caller may read.
  static constexpr size_t kLookahead = 1;

  // Starts the second thread on `patchPath`; when none can be started Take
  // always answers that nothing was read ahead.
  DigestAhead(const Utf8String& patchPath, StateReader readState);
  // Stops the second thread once the target it is reading is done.
  ~DigestAhead() override;

  // For the next entry of the patch, whose path is `entryPath`: its state
  // as the reader function gave it, or, when the function failed, the
  // function's error ring restored on this thread and its code thrown. Any
  // other ring the function left is restored too. Nothing when there is no
  // state for this entry; then the caller reads it.
  std::optional<FileState> Take(const Utf8String& entryPath);

 private:
  struct Entry {
    uint64_t index = 0;  // in the patch, from 0
    Utf8String path;
  };
  struct Result {
    Utf8String path;
    FileState state;
    bool read = false;       // false: the reader gave neither a state nor a code
    int failure = 0;         // the code thrown, 0 for a state
    std::deque<int> errors;  // the reader's error ring afterwards
  };

  int RunOnce() override;
  // The skimming reader's entry handler: queues the entry, waits for room.
  int OnEntry(const Utf8String& path, unsigned blockCount, void* userData);
  // Reads the waiting entries, first first, while more than `keep` wait.
  void ReadWhileMoreThan(size_t keep);
  // Calls the reader function for `entry`; the thread's error ring is the
  // reader's afterwards.
  Result Read(const Entry& entry) const;
  void Abandon();

  const Utf8String patchPath_;
  const StateReader readState_;
  DiRavorReader skimmer_;  // the second thread's alone
  uint64_t skimmed_ = 0;   // entries skimmed so far; the second thread's alone
  uint64_t taken_ = 0;     // entries taken so far; the caller's alone
  bool started_ = false;

  // Shared by the two threads. The second thread appends to waiting_ and
  // sets ended_; either thread moves an entry from waiting_ to reading and
  // then into ready_; the caller takes from ready_ and sets stopping_.
  std::mutex mutex_;
  std::condition_variable readyChanged_;  // ready_ or waiting_ grew, or ended_ was set
  std::condition_variable roomChanged_;   // an entry left, or stopping_ was set
  std::deque<Entry> waiting_;             // skimmed, not being read; in order
  std::map<uint64_t, Result> ready_;      // read, by index; with waiting_ at most kDepth
  bool ended_ = false;                    // no more entries will come
  bool stopping_ = false;                 // the caller wants no more
};

}  // namespace Component::Patch::DiRavor
