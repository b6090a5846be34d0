#include "component/patch/diravor/replacement_batch.h"

#include <string_view>

#include "component/patch/diravor/apply_common.h"
#include "foundation/error/error.h"
#include "foundation/file/file_move.h"

namespace Component::Patch::DiRavor {

namespace File = Dorn::File;

void ReplacementBatch::Add(const std::string& source, const std::string& target) {
  waiting_.push_back({Key(source), Key(target)});
  Claim(waiting_.back().source);
  Claim(waiting_.back().target);
}

void ReplacementBatch::Claim(const std::string& name) {
  claimed_.insert(name);
  for (const std::string_view suffix : {".tmp", ".tmp2"}) {
    if (name.ends_with(suffix)) claimed_.insert(name.substr(0, name.size() - suffix.size()));
  }
}

bool ReplacementBatch::Claims(const std::string& target) const {
  return claimed_.contains(Key(target));
}

std::string ReplacementBatch::Key(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  return key;
}

bool ReplacementBatch::Commit(int retries) {
  if (waiting_.empty()) return true;
  const bool moved = MoveAll(retries);
  Discard();
  return moved;
}

// The install directory is one volume, as its free space is: one flush of it
// covers every file of the batch. A flush of each file would cost a flush
// of the disk's cache each, even for a file already on the disk.
bool ReplacementBatch::MoveAll(int retries) {
  if (!File::FlushVolume(volume_)) return false;
  // Each move's folder is walked afresh from the install, once for the moves
  // into one folder that follow each other.
  tree_.ForgetHeldFolder();
  for (size_t i = 0; i < waiting_.size(); ++i) {
    if (!RenameBelowInstall(tree_, waiting_[i].source, waiting_[i].target, retries)) {
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
  }
  waiting_.clear();
  // The new names.
  return File::FlushVolume(volume_);
}

void ReplacementBatch::Discard() {
  {
    Dorn::Error::ScopedKeepErrors keep;
    for (const Replacement& r : waiting_) tree_.Unlink(r.source);
  }
  waiting_.clear();
  claimed_.clear();
}

}  // namespace Component::Patch::DiRavor
