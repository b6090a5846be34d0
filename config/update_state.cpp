#include "config/update_state.h"

#include <set>

#include "foundation/error/error.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_move.h"
#include "foundation/file/local_file.h"
#include "foundation/file/path.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace Config {

using Dorn::Misc::Utf8String;

namespace {

constexpr const char* kMarkerSuffix = ".updating";
constexpr const char* kReplacementSuffix = ".tmp";
constexpr const char* kAppliedRecordSuffix = ".applied";
// A record names a few patch paths; anything larger was not written by us.
constexpr uint64_t kAppliedRecordMaxBytes = 1 << 20;
// One rename: the replacement is this process's own file, nobody else holds it.
constexpr int kReplaceRetries = 0;
constexpr int kMarkerRemoveAttempts = 11;
constexpr unsigned kMarkerRemovePauseMs = 100;

Utf8String MarkerPath(const Utf8String& versionFile) { return versionFile + kMarkerSuffix; }
Utf8String AppliedRecordPath(const Utf8String& patchList) {
  return patchList + kAppliedRecordSuffix;
}

enum class Kind { kMissing, kRegular, kOther };

// What sits at the name itself: a link is "other", never followed.
Kind KindAt(const Utf8String& path) {
  Platform::FileStatus status;
  const int error = Platform::GetFileSystem().GetLinkStatus(path.GetData(), &status);
  if (error == ENOENT) return Kind::kMissing;
  if (error != 0) return Kind::kOther;
  return status.isRegular ? Kind::kRegular : Kind::kOther;
}

// A file that refuses to open for writing may only be read-only: clear that and try once more.
bool OpenForWriting(Dorn::File::LocalFile& file, const Utf8String& path, const char* mode) {
  if (file.Open(path, mode, 0)) return true;
  if (!Dorn::File::IsFile(path) || !Dorn::File::SetFileReadOnly(path, false)) return false;
  return file.Open(path, mode, 0);
}

// Writes the new content beside `path` (into a fresh file: a link planted at
// its name is removed, not followed), puts it on the disk and only then
// renames it over `path` (and puts the rename on the disk): whenever the
// process or the machine stops, `path` holds either all of the old content or
// all of the new. On failure the old file stays and the error ring says why.
template <class WriteContent>
bool ReplaceFile(const Utf8String& path, const char* mode, WriteContent writeContent) {
  const Utf8String replacement = path + kReplacementSuffix;
  Dorn::File::LocalFile file;
  if (!OpenForWriting(file, replacement, mode)) return false;
  const bool written = writeContent(file);
  const bool closed = file.Close() == 0;
  // The stream keeps the reason of a failed write to itself; what the kernel
  // reports for a lost write stands in for it.
  if (!written || !closed) Dorn::Error::SetSystemError(Platform::kErrorIo);
  if (written && closed &&
      Dorn::File::MoveFileReplaceDurable(replacement, path, false, kReplaceRetries)) {
    return true;
  }
  // Not through the file utilities: they would overwrite the reason recorded
  // above. (After a failed folder flush the replacement has moved already.)
  Platform::GetFileSystem().Unlink(replacement.GetData());
  return false;
}

// The real path of the folder holding `path`; empty when it cannot be resolved.
std::string ResolvedFolderOf(const Utf8String& path) {
  Utf8String folder =
      Dorn::File::HasSeparator(path) ? Dorn::File::GetDirectory(path) : Utf8String(".");
  if (folder.IsEmpty()) folder = "/";
  std::string resolved;
  return Platform::GetFileSystem().ResolvePath(folder.GetData(), &resolved) == 0 ? resolved
                                                                                 : std::string();
}

// The real path of a regular file that is not a link; empty for anything else.
std::string ResolvedRegularFile(const Utf8String& path) {
  Platform::FileStatus status;
  if (Platform::GetFileSystem().GetLinkStatus(path.GetData(), &status) != 0 || !status.isRegular) {
    return std::string();
  }
  const std::string folder = ResolvedFolderOf(path);
  if (folder.empty()) return std::string();
  return (folder == "/" ? folder : folder + "/") + Dorn::File::GetFileName(path).ToStdString();
}

// The record's paths when it is a regular file of this process's user that
// is not a link; nothing otherwise.
std::vector<Utf8String> ReadAppliedRecord(const Utf8String& record) {
  Platform::FileStatus status;
  if (Platform::GetFileSystem().GetLinkStatus(record.GetData(), &status) != 0 ||
      !status.isRegular || status.owner != Platform::GetEffectiveUserId() ||
      status.size > kAppliedRecordMaxBytes) {
    return {};
  }
  Dorn::File::LocalFile file;
  if (!file.Open(record, "rb", 0)) return {};
  std::string bytes(static_cast<size_t>(status.size), '\0');
  bytes.resize(file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
  file.Close();
  std::vector<Utf8String> paths;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) paths.emplace_back(bytes.substr(start, end - start).c_str());
  }
  return paths;
}

}  // namespace

bool WriteStatusFile(const Utf8String& path, const std::string& text) {
  return ReplaceFile(path, "wbx", [&](Dorn::File::LocalFile& file) {
    return text.empty() ||
           file.Write(text.data(), static_cast<uint32_t>(text.size())) == text.size();
  });
}

bool UpdateStateFilesAreRegular(const Utf8String& versionFile, const Utf8String& patchList) {
  return KindAt(versionFile) == Kind::kRegular && KindAt(patchList) == Kind::kRegular &&
         KindAt(MarkerPath(versionFile)) != Kind::kOther;
}

bool CreateUpdateMarker(const Utf8String& versionFile) {
  const Utf8String marker = MarkerPath(versionFile);
  if (KindAt(marker) != Kind::kMissing) return false;
  // Fresh and exclusive: a link planted meanwhile is removed, never followed.
  Dorn::File::LocalFile file;
  if (!file.Open(marker, "wbx", 0)) return false;
  file.Close();
  return true;
}

bool UpdateMarkerExists(const Utf8String& versionFile) {
  return KindAt(MarkerPath(versionFile)) == Kind::kRegular;
}

bool RemoveUpdateMarker(const Utf8String& versionFile) {
  const Utf8String marker = MarkerPath(versionFile);
  if (KindAt(marker) != Kind::kRegular) return false;
  for (int attempt = 1;; ++attempt) {
    // Someone else removing it first counts as success.
    if (Dorn::File::DeleteFile(marker, true, 0) || KindAt(marker) == Kind::kMissing) return true;
    if (attempt == kMarkerRemoveAttempts) return false;
    Platform::SleepMilliseconds(kMarkerRemovePauseMs);
  }
}

// The rename would replace whatever sits at the name, a device node too:
// the update state goes only where a regular file is, or nothing.
static bool RefusedAsNotRegular(const Utf8String& path) {
  if (KindAt(path) != Kind::kOther) return false;
  Dorn::Error::SetError(Dorn::Error::kUpdateStateNotRegular);
  return true;
}

bool WriteVersionFile(const Utf8String& path, const std::string& versionText) {
  if (RefusedAsNotRegular(path)) return false;
  return ReplaceFile(path, "wbx", [&](Dorn::File::LocalFile& file) {
    // Raw bytes, no terminator, no line end; an empty version makes an empty file.
    return versionText.empty() ||
           file.Write(versionText.data(), versionText.size()) == versionText.size();
  });
}

bool WritePatchList(const Utf8String& path, const std::vector<Utf8String>& patchPaths,
                    size_t finishedIndex) {
  if (RefusedAsNotRegular(path)) return false;
  return ReplaceFile(path, "wtx", [&](Dorn::File::LocalFile& file) {
    // Text mode writes each "\n" as CR LF.
    const size_t first = finishedIndex < patchPaths.size() ? finishedIndex + 1 : patchPaths.size();
    for (size_t i = first; i < patchPaths.size(); ++i) {
      if (!file.Print("%s\n", patchPaths[i].GetData())) return false;
    }
    return true;
  });
}

bool DeleteAppliedPatches(const std::vector<Utf8String>& patchPaths, size_t finishedIndex) {
  bool allDeleted = true;
  for (size_t i = 0; i < patchPaths.size() && i <= finishedIndex; ++i) {
    if (Dorn::File::IsFile(patchPaths[i]) && !Dorn::File::DeleteFile(patchPaths[i], true, 0)) {
      allDeleted = false;
    }
  }
  return allDeleted;
}

bool WriteAppliedPatchRecord(const Utf8String& patchList, const std::vector<Utf8String>& patchPaths,
                             size_t finishedIndex) {
  return ReplaceFile(AppliedRecordPath(patchList), "wbx", [&](Dorn::File::LocalFile& file) {
    for (size_t i = 0; i < patchPaths.size() && i <= finishedIndex; ++i) {
      const std::string line = patchPaths[i].ToStdString() + "\n";
      if (file.Write(line.data(), static_cast<uint32_t>(line.size())) != line.size()) return false;
    }
    return true;
  });
}

bool RemoveAppliedPatchRecord(const Utf8String& patchList) {
  const int error = Platform::GetFileSystem().Unlink(AppliedRecordPath(patchList).GetData());
  return error == 0 || error == Platform::kErrorNotFound;
}

void DeleteLeftAppliedPatches(const Utf8String& patchList,
                              const std::vector<Utf8String>& listedPaths) {
  const Utf8String record = AppliedRecordPath(patchList);
  Platform::FileStatus status;
  if (Platform::GetFileSystem().GetLinkStatus(record.GetData(), &status) != 0) return;
  const std::string store = ResolvedFolderOf(patchList);
  const std::string storePrefix = store == "/" ? store : store + "/";
  std::set<std::string> listed;
  for (const Utf8String& path : listedPaths) {
    listed.insert(path.ToStdString());
    const std::string resolved = ResolvedRegularFile(path);
    if (!resolved.empty()) listed.insert(resolved);
  }
  bool allDeleted = true;
  for (const Utf8String& path : ReadAppliedRecord(record)) {
    const std::string resolved = ResolvedRegularFile(path);
    const bool inStore =
        !store.empty() && resolved.size() > storePrefix.size() && resolved.starts_with(storePrefix);
    if (!inStore || listed.contains(path.ToStdString()) || listed.contains(resolved)) continue;
    if (Platform::GetFileSystem().Unlink(path.GetData()) != 0) allDeleted = false;
  }
  // A record that could not be carried out stays for the next start.
  if (allDeleted) RemoveAppliedPatchRecord(patchList);
}

}  // namespace Config
