#pragma once
// The apply pass's share of a signature's cost, taken on a second thread:
// it reads the patch's segments ahead of the reader, each into a slot of a
// small ring, and checks each against the tag the check pass took of it.
// The reader is handed a segment only once its tag matched, and its bytes
// stay in the slot, untouched, until the reader gives the segment back, so
// what is applied is what was checked. The applier's thread neither reads
// the patch nor takes a tag. When no second thread can be started, each
// segment is read and checked on the caller's thread when it is asked for.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "component/patch/diravor/diravor_file.h"
#include "foundation/crypt/ed25519.h"
#include "foundation/thread/thread.h"

namespace Component::Patch::DiRavor {

class SegmentChecker final : private Dorn::Thread::Thread {
 public:
  using Tag = Dorn::Crypt::SecretMac::Tag;
  static constexpr uint32_t kSlotCount = 4;

  // Reads `file` from its position, its start, to its end; `tags[i]` is the
  // tag of segment i taken with `mac`. All three must outlive the checker;
  // the file is read and the mac used by the checker alone until it is gone.
  SegmentChecker(DiRavorFile& file, Dorn::Crypt::SecretMac& mac, const std::vector<Tag>& tags);
  // Waits for the second thread to leave the file.
  ~SegmentChecker() override;
  SegmentChecker(const SegmentChecker&) = delete;
  SegmentChecker& operator=(const SegmentChecker&) = delete;

  // The next checked segment: `*size` bytes at `*data`, unchanged until the
  // next call, which gives it back. Size 0 once the file ended where the
  // checked one did, as often as asked. False when the segment could not be
  // read, or differs from the checked one (Dorn::Error::kPatchChanged), or
  // lies past its end; the reasons are recorded on the caller's thread.
  bool Next(const unsigned char** data, uint32_t* size);

 private:
  int RunOnce() override;
  // Reads and checks segment read_ into its slot; false once reading is
  // over (the end of the file, or a failure). The reading side's alone.
  bool ReadSegment();
  bool Matches(uint64_t segment, const unsigned char* data, uint32_t size);
  unsigned char* Slot(uint64_t segment) const;

  DiRavorFile& file_;
  Dorn::Crypt::SecretMac& mac_;
  const std::vector<Tag>& tags_;
  const std::unique_ptr<unsigned char[]> ring_;
  bool threaded_ = false;
  uint64_t taken_ = 0;  // segments handed out whole; the caller's alone

  // Shared by the two threads. Only the reading side writes read_, ended_,
  // failureCodes_ and the sizes; a slot belongs to the reading side until
  // read_ counts it and again once released_ does.
  std::mutex mutex_;
  std::condition_variable segmentRead_;  // read_ or ended_ changed
  std::condition_variable slotFreed_;    // released_ or stopping_ changed
  uint32_t sizes_[kSlotCount] = {};
  uint64_t read_ = 0;
  uint64_t released_ = 0;
  bool ended_ = false;
  std::deque<int> failureCodes_;  // empty unless reading ended in a failure
  bool stopping_ = false;         // the owner is going: the reading side ends
};

}  // namespace Component::Patch::DiRavor
