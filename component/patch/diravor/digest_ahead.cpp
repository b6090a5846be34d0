#include "component/patch/diravor/digest_ahead.h"

#include <utility>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

namespace Error = Dorn::Error;

DigestAhead::DigestAhead(const Utf8String& patchPath, StateReader readState)
    : Thread(false, "digest ahead"), patchPath_(patchPath), readState_(std::move(readState)) {
  skimmer_.SetSkimming(true);
  skimmer_.onEntryBegin.Bind(this, &DigestAhead::OnEntry);
  started_ = Start(0);
}

DigestAhead::~DigestAhead() {
  Abandon();
  Stop();
}

void DigestAhead::Abandon() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ready_.clear();
  }
  roomChanged_.notify_one();
}

std::optional<FileState> DigestAhead::Take(const Utf8String& entryPath) {
  if (!started_) return std::nullopt;
  Result result;
  {
    std::unique_lock lock(mutex_);
    readyChanged_.wait(lock, [this] { return !ready_.empty() || ended_ || stopping_; });
    if (ready_.empty()) return std::nullopt;
    result = std::move(ready_.front());
    ready_.pop_front();
  }
  roomChanged_.notify_one();
  // The skimmed patch went another way than the checked one (it changed, or
  // is damaged where the check will fail): nothing further fits either.
  if (result.path != entryPath) {
    Abandon();
    return std::nullopt;
  }
  Error::RestoreErrors(result.errors);
  if (result.failure != 0) throw result.failure;
  return result.state;
}

int DigestAhead::RunOnce() {
  // A damaged patch ends the skim early; the check pass reports why.
  skimmer_.Read(patchPath_, nullptr);
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  readyChanged_.notify_one();
  return 1;  // one walk over the patch is all
}

int DigestAhead::OnEntry(const Utf8String& path, unsigned, void*) {
  Result result;
  result.path = path;
  Error::ClearErrors();
  try {
    result.state = readState_(path);
  } catch (int code) {
    result.failure = code;
  } catch (...) {
    return -1;  // left to the check pass, which meets the same failure
  }
  Error::CopyErrors(result.errors);
  {
    std::unique_lock lock(mutex_);
    roomChanged_.wait(lock, [this] { return ready_.size() < kDepth || stopping_; });
    if (stopping_) return -1;
    ready_.push_back(std::move(result));
  }
  readyChanged_.notify_one();
  return 1;  // the entry's blocks are passed by
}

}  // namespace Component::Patch::DiRavor
