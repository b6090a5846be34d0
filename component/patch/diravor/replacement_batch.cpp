#include "component/patch/diravor/replacement_batch.h"

#include "foundation/error/error.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_move.h"
#include "foundation/file/path.h"

namespace Component::Patch::DiRavor {

namespace File = Dorn::File;

void ReplacementBatch::Add(const Utf8String& source, const Utf8String& target) {
  waiting_.push_back({source, target});
  targets_.insert(Key(target));
}

bool ReplacementBatch::Holds(const Utf8String& target) const {
  return targets_.contains(Key(target));
}

std::string ReplacementBatch::Key(const Utf8String& path) {
  std::string key = path.ToStdString();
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
  const Utf8String folder = File::GetDirectory(waiting_.front().target);
  if (!File::FlushVolume(folder)) return false;
  for (size_t i = 0; i < waiting_.size(); ++i) {
    const Replacement& r = waiting_[i];
    if (!File::MoveFileReplace(r.source, r.target, false, retries)) {
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
  }
  waiting_.clear();
  // The new names.
  return File::FlushVolume(folder);
}

void ReplacementBatch::Discard() {
  {
    Dorn::Error::ScopedKeepErrors keep;
    for (const Replacement& r : waiting_) {
      if (File::IsFile(r.source)) File::DeleteFile(r.source, true, 0);
    }
  }
  waiting_.clear();
  targets_.clear();
}

}  // namespace Component::Patch::DiRavor
