#pragma once
// Shared by the install engine tests: real DiRavor patches written into a
// private temporary folder, a recorder bound to all five notifications that
// can hold the worker at a chosen event, and small waiting helpers.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "component/patch/diravor/diravor_format.h"
#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "component/patch/diravor/file_digest.h"
#include "component/patch/patch_install.h"
#include "foundation/error/error.h"
#include "platform/clock.h"
#include "platform/temporary_directory.h"
#include "platform/thread_port.h"

namespace Component::Patch::Testing {

using Dorn::Misc::Utf8String;

using DiRavor::Testing::Errors;
using DiRavor::Testing::ReadBytes;
using DiRavor::Testing::WriteBytes;

// One single-block entry: "A" adds `content`; "M" turns `oldContent` into it.
struct EntrySpec {
  std::string path;
  uint8_t operation;
  std::string oldContent;
  std::string content;
};

inline EntrySpec Add(const std::string& path, const std::string& content) {
  return {path, DiRavor::kOperationAdd, "", content};
}

inline EntrySpec Modify(const std::string& path, const std::string& oldContent,
                        const std::string& content) {
  return {path, DiRavor::kOperationModify, oldContent, content};
}

struct PatchSpec {
  std::vector<EntrySpec> entries;
  // The patch's own option: a file no block accepts is left unresolved
  // instead of failing the patch.
  bool ignoreMismatch = false;
  // Entry count of the header; -1 announces the real number.
  int announcedEntries = -1;
};

// Holds the worker inside a notification until the test releases it.
class Gate {
 public:
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitArrived() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return arrived_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
};

// What the owner saw at one notification, with the figures of that moment.
struct Event {
  std::string text;
  float checkProgress;
  float applyProgress;
  unsigned currentIndex;
  int newestError;
};

// Binds every notification of an engine and records them as texts:
// "count <index> <total>", "check <index> <path>", "checked <index> <0|1>",
// "apply <index> <path>", "done <index> <0|1>".
class InstallRecorder {
 public:
  explicit InstallRecorder(PatchInstall& install) : install_(install) {
    install.onEntryCount.Bind(this, &InstallRecorder::EntryCount);
    install.onApplyingEntry.Bind(this, &InstallRecorder::ApplyingEntry);
    install.onPatchDone.Bind(this, &InstallRecorder::PatchDone);
    install.onCheckingEntry.Bind(this, &InstallRecorder::CheckingEntry);
    install.onPatchChecked.Bind(this, &InstallRecorder::PatchChecked);
  }

  // Set before Start: the worker waits in the gate at this event.
  std::string holdAt;
  Gate gate;
  // Set before Start: onPatchDone answers false for this index.
  int refuseIndex = -1;

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Event& event : Events()) texts.push_back(event.text);
    return texts;
  }
  // The one event with this text; fails the test when it is missing.
  Event Find(const std::string& text) const {
    for (const Event& event : Events()) {
      if (event.text == text) return event;
    }
    ADD_FAILURE() << "no event " << text;
    return Event{};
  }
  std::set<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::set<std::string> ThreadNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threadNames_;
  }

 private:
  void Record(const std::string& text, unsigned index) {
    Event event{text, -1.0f, -1.0f, install_.GetCurrentIndex(), Dorn::Error::GetNewestError()};
    install_.GetProgress(event.checkProgress, event.applyProgress);
    EXPECT_EQ(event.currentIndex, index) << text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
      threads_.insert(std::this_thread::get_id());
      threadNames_.insert(Platform::CurrentThreadName());
    }
    if (text == holdAt) gate.Arrive();
  }

  void EntryCount(const Utf8String&, const PatchInstallContext&, unsigned index, unsigned total) {
    Record("count " + std::to_string(index) + " " + std::to_string(total), index);
  }
  void ApplyingEntry(const Utf8String&, const PatchInstallContext&, unsigned index,
                     const Utf8String& path) {
    Record("apply " + std::to_string(index) + " " + path.ToStdString(), index);
  }
  void CheckingEntry(const Utf8String&, const PatchInstallContext&, unsigned index,
                     const Utf8String& path) {
    Record("check " + std::to_string(index) + " " + path.ToStdString(), index);
  }
  bool PatchChecked(const Utf8String&, const PatchInstallContext&, unsigned index,
                    const ApplyCheckResult& result) {
    Record("checked " + std::to_string(index) + " " + (result.applyResult ? "1" : "0"), index);
    return result.applyResult;
  }
  bool PatchDone(const Utf8String&, const PatchInstallContext&, unsigned index, bool outcome) {
    Record("done " + std::to_string(index) + " " + (outcome ? "1" : "0"), index);
    return int(index) != refuseIndex;
  }

  PatchInstall& install_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::set<std::thread::id> threads_;
  std::set<std::string> threadNames_;
};

// Waits for the worker to finish the run; the bound is only a safety net.
inline bool WaitUntilFinished(PatchInstall& install) {
  for (int step = 0; step < 6000 && install.GetPhase() != kPhaseFinished; ++step) {
    Platform::SleepMilliseconds(5);
  }
  return install.GetPhase() == kPhaseFinished;
}

// A private folder with "install" (the target) and room for patch files.
class InstallFolders {
 public:
  InstallFolders() : install_(temp_.Join("install")) {
    std::filesystem::create_directories(install_);
  }

  const std::string& InstallPath() const { return install_; }
  Utf8String InstallFolder() const { return Utf8String(install_); }
  std::string InstalledFile(const std::string& relative) const {
    return ReadBytes(install_ + "/" + relative);
  }
  void Install(const std::string& relative, const std::string& content) {
    const std::filesystem::path path = install_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    WriteBytes(path.string(), content);
  }

  // Writes the patch as `name`; the context carries the file's real size
  // unless a size is given.
  PatchInstallContext WritePatch(const std::string& name, const PatchSpec& spec,
                                 int64_t declaredSize = -1) {
    const std::string path = temp_.Join(name);
    DiRavor::DiRavorWriter writer;
    DiRavor::FileHeaderV2 header{};
    header.version = 2;
    header.entryCount =
        spec.announcedEntries < 0 ? uint32_t(spec.entries.size()) : uint32_t(spec.announcedEntries);
    bool ok = writer.Open(Utf8String(path)) && writer.Magic() && writer.FileHeader(header);
    if (spec.ignoreMismatch) ok = ok && writer.Option(DiRavor::kOptionIgnoreMismatch, 0, 1);
    for (const EntrySpec& entry : spec.entries) ok = ok && writer.Entry(entry.path, {Block(entry)});
    ok = writer.Close() && ok;
    EXPECT_TRUE(ok) << "writing " << path;
    const uint64_t size =
        declaredSize < 0 ? std::filesystem::file_size(path) : uint64_t(declaredSize);
    return PatchInstallContext(Utf8String(path), size);
  }

  // A path in the private folder where no file is.
  PatchInstallContext MissingPatch(const std::string& name) {
    return PatchInstallContext(Utf8String(temp_.Join(name)), 100);
  }

 private:
  void Digest(const std::string& content, uint8_t digest[DiRavor::kDigestSize]) {
    const std::string scratch = temp_.Join("digest.scratch");
    WriteBytes(scratch, content);
    EXPECT_TRUE(DiRavor::FileDigest(Utf8String(scratch), digest));
    std::filesystem::remove(scratch);
  }

  DiRavor::DiRavorBlock Block(const EntrySpec& entry) {
    DiRavor::DiRavorBlock block;
    block.header.operation = entry.operation;
    block.header.compression = DiRavor::kCompressionNone;
    if (entry.operation == DiRavor::kOperationModify)
      Digest(entry.oldContent, block.header.oldDigest);
    Digest(entry.content, block.header.newDigest);
    block.header.newSize = uint32_t(entry.content.size());
    block.data = entry.content;
    return block;
  }

  Platform::TemporaryDirectory temp_;
  std::string install_;
};

}  // namespace Component::Patch::Testing
