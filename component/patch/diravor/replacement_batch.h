#pragma once
// New files that wait, complete and verified, for their move onto their
// targets. Moving each one durably on its own waits for the disk twice per
// file; a batch flushes the volume once, moves every file and flushes the
// volume again. A crash at any moment still leaves every target either old
// or new, never partly written.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

class ReplacementBatch {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  explicit ReplacementBatch(size_t capacity) : capacity_(capacity) {}
  ~ReplacementBatch() { Discard(); }
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;

  // Takes the complete file at `source`, to be moved onto `target` later.
  void Add(const Utf8String& source, const Utf8String& target);
  bool IsEmpty() const { return waiting_.empty(); }
  bool IsFull() const { return waiting_.size() >= capacity_; }
  // Whether a file waits to replace `target` (either separator may spell it).
  bool Holds(const Utf8String& target) const;

  // Moves every waiting file onto its target, in the order they came. On a
  // failed flush or move it records the codes, deletes the files not moved
  // and returns false.
  bool Commit(int retries);
  // Deletes the waiting files; recorded codes stay as they are.
  void Discard();

 private:
  struct Replacement {
    Utf8String source;
    Utf8String target;
  };
  static std::string Key(const Utf8String& path);
  bool MoveAll(int retries);

  size_t capacity_;
  std::vector<Replacement> waiting_;
  std::unordered_set<std::string> targets_;
};

}  // namespace Component::Patch::DiRavor
