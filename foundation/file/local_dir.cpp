/*
 * Walks a single directory listing in name order and hands each entry to an action object:
 * ExecuteFunctionRemove, ExecuteFunctionFind or ExecuteFunctionCopy. The error ring is the channel
 * between Walk and its callers: Walk clears it before starting and after each visit that lets the
 * walk go on, so what remains when it returns comes only from the visit that stopped it. Each
 * public operation checks its arguments, runs Walk with the matching action and the "*" pattern,
 * stores the action's count, and judges success by whether the ring holds an error.
 */
#include "foundation/file/local_dir.h"

#include <algorithm>
#include <vector>

#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "foundation/file/execute_function_copy.h"
#include "foundation/file/execute_function_find.h"
#include "foundation/file/execute_function_remove.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/path.h"
#include "foundation/file/wildcard.h"
#include "platform/file_system.h"

namespace Dorn::File {
namespace {

// Passed to Walk by every operation here, so the walk itself visits every entry and any filtering
// is left to the action.
const Misc::Utf8String kAllEntries("*");

// Lets every operation accept a null count pointer.
void StoreCount(int* out, int count) {
  if (out != nullptr) *out = count;
}

}  // namespace

int LocalDir::Walk(const Misc::Utf8String& directory, const Misc::Utf8String& pattern,
                   ExecuteFunctionInterface& action) {
  Error::ClearErrors();
  Misc::Utf8String prefix = directory;
  // Entry paths are built as prefix + name, so the prefix must end in a separator; a trailing '\\'
  // also counts, as the test's mixed paths suggest.
  if (!EndsWithSeparator(prefix)) prefix += "/";
  std::vector<Platform::DirectoryEntry> entries;
  int count = 0;
  // A listing that fails returns 0 and records nothing; callers then see no error, since the ring
  // was just cleared.
  if (Platform::GetFileSystem().ListDirectory(prefix.GetData(), &entries) != 0) return count;
  // Name order keeps walks repeatable; readdir's order is the file system's.
  std::sort(entries.begin(), entries.end(),
            [](const Platform::DirectoryEntry& a, const Platform::DirectoryEntry& b) {
              return a.name < b.name;
            });
  for (const Platform::DirectoryEntry& entry : entries) {
    // Only the bare entry name is matched, not the full path.
    if (!MatchWildcard(pattern.GetData(), entry.name.c_str())) continue;
    Misc::Utf8String path = prefix + entry.name.c_str();
    bool goOn =
        entry.isDirectory ? action.VisitDirectory(path, count) : action.VisitFile(path, count);
    if (!goOn) break;
    // Only a visit that stops the walk leaves its codes behind, which is what callers test
    // afterwards.
    Error::ClearErrors();
  }
  return count;
}

bool LocalDir::RemoveDirectory(const Misc::Utf8String& directory, bool force,
                               EntryCallback* callback, int* count) {
  int removed = 0;
  if (force) {
    ExecuteFunctionRemove action(true, callback);
    removed = Walk(directory, kAllEntries, action);
  } else {
    // Without force, stale codes in the ring could otherwise make the HasError check below fail a
    // plain removal.
    Error::ClearErrors();
  }
  // The count is stored even when the removal later fails.
  StoreCount(count, removed);
  if (Error::HasError()) return false;
  // Runs only when the walk left no error; removal of a directory still holding entries then fails
  // and records the system error.
  int error = Platform::GetFileSystem().RemoveDirectory(directory.GetData());
  if (error != 0) {
    Error::SetSystemError(error);
    return false;
  }
  return true;
}

bool LocalDir::RemoveContents(const Misc::Utf8String& directory, EntryCallback* callback,
                              int* count) {
  if (!IsDirectory(directory)) {
    Error::SetError(Dorn::Error::kNotDirectoryToEmpty);
    return false;
  }
  ExecuteFunctionRemove action(true, callback);
  StoreCount(count, Walk(directory, kAllEntries, action));
  // Success also requires the folder to be empty afterwards; a listing that fails counts as empty.
  return !Error::HasError() && IsDirectoryEmpty(directory);
}

bool LocalDir::Find(const Misc::Utf8String& directory, const Misc::Utf8String& pattern,
                    EntryCallback* callback, int* count) {
  if (!IsDirectory(directory)) {
    Error::SetError(Dorn::Error::kNotDirectoryToFind);
    return false;
  }
  // The pattern goes to the action, not to Walk, so it is matched against what the action sees
  // rather than against the bare names Walk filters.
  ExecuteFunctionFind action(pattern, callback);
  StoreCount(count, Walk(directory, kAllEntries, action));
  return !Error::HasError();
}

bool LocalDir::Copy(const Misc::Utf8String& source, const Misc::Utf8String& destination,
                    bool overwrite, CopyCallback* callback, int* count) {
  if (!IsDirectory(source)) {
    Error::SetError(Dorn::Error::kNotDirectoryToCopy);
    return false;
  }
  if (destination.IsEmpty()) {
    Error::SetError(Dorn::Error::kEmptyDestination);
    return false;
  }
  ExecuteFunctionCopy action(destination, overwrite, callback);
  StoreCount(count, Walk(source, kAllEntries, action));
  return !Error::HasError();
}

bool LocalDir::IsDirectoryEmpty(const Misc::Utf8String& directory) {
  std::vector<Platform::DirectoryEntry> entries;
  // A directory that cannot be listed is reported as empty.
  return Platform::GetFileSystem().ListDirectory(directory.GetData(), &entries) != 0 ||
         entries.empty();
}

}  // namespace Dorn::File
