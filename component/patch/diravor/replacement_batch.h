#pragma once
// New files that wait, complete and verified, for their move onto their
// targets. Moving each one durably on its own waits for the disk twice per
// file; a batch flushes the volume once, moves every file and flushes the
// volume again. A crash at any moment still leaves every target either old
// or new, never partly written. The moves happen below the install's
// confined tree, each folder walked afresh from the install when the batch
// moves: no link on the way, planted at any time before, can redirect them.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/misc/utf8_string.h"
#include "platform/confined_tree.h"

namespace Component::Patch::DiRavor {

class ReplacementBatch {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  // `tree` is the install, held open by the caller for the batch's lifetime;
  // `volume` names a folder of the install's volume, for the flushes.
  ReplacementBatch(size_t capacity, const Platform::ConfinedTree& tree, const Utf8String& volume)
      : capacity_(capacity), tree_(tree), volume_(volume) {}
  ~ReplacementBatch() { Discard(); }
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;

  // Takes the complete file at `source`, to be moved onto `target` later;
  // both relative to the tree's root.
  void Add(const std::string& source, const std::string& target);
  bool IsEmpty() const { return waiting_.empty(); }
  bool IsFull() const { return waiting_.size() >= capacity_; }
  // Whether the batch will still move `target` (either separator may spell
  // it) or one of its temporary files, target + ".tmp" or ".tmp2": a new
  // file there must wait until the batch is committed.
  bool Claims(const std::string& target) const;

  // Moves every waiting file onto its target, in the order they came. On a
  // failed flush or move it records the codes, deletes the files not moved
  // and returns false.
  bool Commit(int retries);
  // Deletes the waiting files; recorded codes stay as they are.
  void Discard();

 private:
  struct Replacement {
    std::string source;
    std::string target;
  };
  static std::string Key(const std::string& path);
  void Claim(const std::string& name);
  bool MoveAll(int retries);

  size_t capacity_;
  const Platform::ConfinedTree& tree_;
  Utf8String volume_;
  std::vector<Replacement> waiting_;
  // Every name of waiting_, and for a name ending in ".tmp" or ".tmp2" the
  // name it is the temporary file of: one look answers Claims.
  std::unordered_set<std::string> claimed_;
};

}  // namespace Component::Patch::DiRavor
