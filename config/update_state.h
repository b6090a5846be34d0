#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/misc/utf8_string.h"

// The files that let an interrupted update resume: the ".updating" marker
// beside the version file, the version file (the version reached) and the
// patch list file (the patches still to apply). The version file and the
// patch list are replaced in one step, so a crash or power loss at any moment
// leaves either the old or the new content, never a torn file.
namespace Config {

// Whether the update may write these files: the version file and the patch
// list are regular files, the marker a regular file or missing. A link, FIFO
// or device at any of these names is refused before the update starts: the
// replacements are renamed over the names, which would replace a device node.
bool UpdateStateFilesAreRegular(const Dorn::Misc::Utf8String& versionFile,
                                const Dorn::Misc::Utf8String& patchList);

// Creates the empty marker "<versionFile>.updating", fresh (never through a
// link); false when anything already exists at its name or it cannot be
// created.
bool CreateUpdateMarker(const Dorn::Misc::Utf8String& versionFile);
bool UpdateMarkerExists(const Dorn::Misc::Utf8String& versionFile);
// Deletes the marker, trying 11 times 100 ms apart; false when it was missing
// or is still there after the last attempt.
bool RemoveUpdateMarker(const Dorn::Misc::Utf8String& versionFile);

// Replaces the version file with the version text's bytes (no line end). A
// read-only version file is replaced too; anything but a regular file (or
// nothing) at the name is left alone and recorded as kUpdateStateNotRegular.
bool WriteVersionFile(const Dorn::Misc::Utf8String& path, const std::string& versionText);

// Replaces the patch list with the paths after `finishedIndex`, one per CR LF
// line; after the last patch the list is empty.
bool WritePatchList(const Dorn::Misc::Utf8String& path,
                    const std::vector<Dorn::Misc::Utf8String>& patchPaths, size_t finishedIndex);

// Replaces the file at `path` with `text` the same way: a reader finds the
// old or the new content, never a torn one, and no link at `path` is followed.
bool WriteStatusFile(const Dorn::Misc::Utf8String& path, const std::string& text);

// Deletes the patch files 0 to `finishedIndex`; missing files count as
// deleted. False when any existing file could not be deleted.
bool DeleteAppliedPatches(const std::vector<Dorn::Misc::Utf8String>& patchPaths,
                          size_t finishedIndex);

// The record of applied patch files about to be deleted: "<patchList>.applied"
// beside the patch list, one path a line. It is on the disk before the patch
// list stops naming those files and removed once they are gone, so a stop in
// between leaves a record instead of files nobody would delete. The patch
// list keeps its format.
bool WriteAppliedPatchRecord(const Dorn::Misc::Utf8String& patchList,
                             const std::vector<Dorn::Misc::Utf8String>& patchPaths,
                             size_t finishedIndex);
// Missing counts as removed.
bool RemoveAppliedPatchRecord(const Dorn::Misc::Utf8String& patchList);

// At start-up: deletes the files a record left by an interrupted run names
// that `listedPaths` (the current patch list) does not, then removes the
// record. Other users may write the patch list's folder (the store), so the
// record counts only when it is a regular file of this process's user, and
// it deletes only regular files inside the store, never through a link.
void DeleteLeftAppliedPatches(const Dorn::Misc::Utf8String& patchList,
                              const std::vector<Dorn::Misc::Utf8String>& listedPaths);

// The same for any list of records that carry the path as `filePath` (the
// dialog's patch records).
template <class Entry>
std::vector<Dorn::Misc::Utf8String> PatchPaths(const std::vector<Entry>& entries) {
  std::vector<Dorn::Misc::Utf8String> paths;
  paths.reserve(entries.size());
  for (const Entry& entry : entries) paths.push_back(entry.filePath);
  return paths;
}

template <class Entry>
bool WritePatchList(const Dorn::Misc::Utf8String& path, const std::vector<Entry>& entries,
                    size_t finishedIndex) {
  return WritePatchList(path, PatchPaths(entries), finishedIndex);
}

template <class Entry>
bool DeleteAppliedPatches(const std::vector<Entry>& entries, size_t finishedIndex) {
  return DeleteAppliedPatches(PatchPaths(entries), finishedIndex);
}

template <class Entry>
bool WriteAppliedPatchRecord(const Dorn::Misc::Utf8String& patchList,
                             const std::vector<Entry>& entries, size_t finishedIndex) {
  return WriteAppliedPatchRecord(patchList, PatchPaths(entries), finishedIndex);
}

template <class Entry>
void DeleteLeftAppliedPatches(const Dorn::Misc::Utf8String& patchList,
                              const std::vector<Entry>& entries) {
  DeleteLeftAppliedPatches(patchList, PatchPaths(entries));
}

}  // namespace Config
