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
    waiting_.clear();
    ready_.clear();
  }
  roomChanged_.notify_one();
}

DigestAhead::Result DigestAhead::Read(const Entry& entry) const {
  Result result;
  result.path = entry.path;
  Error::ClearErrors();
  try {
    result.state = readState_(entry.path);
    result.read = true;
  } catch (int code) {
    result.failure = code;
    result.read = true;
  } catch (...) {
    // Left to the check pass, which meets the same failure.
  }
  Error::CopyErrors(result.errors);
  return result;
}

std::optional<FileState> DigestAhead::Take(const Utf8String& entryPath) {
  if (!started_) return std::nullopt;
  const uint64_t index = taken_++;
  Result result;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopping_) return std::nullopt;
      if (auto found = ready_.find(index); found != ready_.end()) {
        result = std::move(found->second);
        ready_.erase(found);
        break;
      }
      if (waiting_.empty()) {
        if (ended_) return std::nullopt;
        readyChanged_.wait(lock);
        continue;
      }
      // This entry when nobody reads it yet; else the second thread reads
      // it, and the next one waiting is read here meanwhile.
      const Entry entry = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      Result read;
      {
        // The ring this Take leaves is the one of this entry's reading.
        Error::ScopedKeepErrors keep;
        read = Read(entry);
      }
      lock.lock();
      if (entry.index == index) {
        result = std::move(read);
        break;
      }
      ready_.emplace(entry.index, std::move(read));
    }
  }
  roomChanged_.notify_one();
  // The skimmed patch went another way than the checked one (it changed, or
  // is damaged where the check will fail): nothing further fits either.
  if (result.path != entryPath) {
    Abandon();
    return std::nullopt;
  }
  if (!result.read) return std::nullopt;
  Error::RestoreErrors(result.errors);
  if (result.failure != 0) throw result.failure;
  return result.state;
}

int DigestAhead::RunOnce() {
  // A damaged patch ends the skim early; the check pass reports why.
  skimmer_.Read(patchPath_, nullptr);
  ReadWhileMoreThan(0);
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  readyChanged_.notify_one();
  return 1;  // one walk over the patch is all
}

int DigestAhead::OnEntry(const Utf8String& path, unsigned, void*) {
  {
    std::unique_lock lock(mutex_);
    roomChanged_.wait(lock,
                      [this] { return waiting_.size() + ready_.size() < kDepth || stopping_; });
    if (stopping_) return -1;
    waiting_.push_back({skimmed_++, path});
  }
  readyChanged_.notify_one();
  ReadWhileMoreThan(kLookahead);
  return 1;  // the entry's blocks are passed by
}

void DigestAhead::ReadWhileMoreThan(size_t keep) {
  for (;;) {
    Entry entry;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || waiting_.size() <= keep) return;
      entry = std::move(waiting_.front());
      waiting_.pop_front();
    }
    Result result = Read(entry);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      ready_.emplace(entry.index, std::move(result));
    }
    readyChanged_.notify_one();
  }
}

}  // namespace Component::Patch::DiRavor
