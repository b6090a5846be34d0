/*
 * Wraps a target file system, passes each call through, and for paths under one root folder
 * records each successful call that changes the disk or makes it durable as an Operation appended
 * to a Trace whose start image is read from the root at construction. Paths become root-relative
 * names either by normalizing a full path against root_ or by joining a name to the relative path
 * remembered in folders_ for a held folder handle. names_ maps current relative names to integer
 * file identities and handles_ maps open file handles to those identities, so writes, syncs,
 * permission changes and closes on a handle are recorded by identity. Every public override takes
 * mutex_ around both the real call and its recording, and ok_ is cleared whenever a call under the
 * root cannot be modelled, so Ok() should be checked before TakeTrace() moves the trace out.
 */
#include "tools/crashstates/recording_file_system.h"

#include <filesystem>

namespace CrashStates {
namespace {

namespace fs = std::filesystem;

// An empty folder stands for the root itself, so a name there is its own relative path: Join("",
// "a.txt") is "a.txt", while Join("data", "a.txt") is "data/a.txt".
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

// The root is normalized the same way Relative normalizes incoming paths, and trailing slashes are
// trimmed except for a lone "/", so the prefix comparison in Relative matches; "/games/x/" becomes
// "/games/x".
RecordingFileSystem::RecordingFileSystem(Platform::FileSystem& target, const std::string& root)
    : FileSystemWrapper(target),
      target_(target),
      root_(fs::path(root).lexically_normal().generic_string()) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  // Whether the start image could be read sets the initial ok_. New identities are numbered after
  // the start's files, so with 30 files in the start the first new file gets 30.
  ok_ = ReadImage(root_, &trace_.start);
  names_ = trace_.start.names;
  nextFile_ = static_cast<int>(trace_.start.files.size());
}

bool RecordingFileSystem::Ok() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ok_;
}

Trace RecordingFileSystem::TakeTrace() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(trace_);
}

// A null path is treated as empty and so lies outside. Backslashes become slashes before
// normalizing. With root "/r", "/r/a/../b.txt" normalizes to "/r/b.txt" and yields "b.txt", "/r"
// yields "" for the root itself, and "/rx/b" is outside.
bool RecordingFileSystem::Relative(const char* path, std::string* relative) const {
  std::string native(path ? path : "");
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  std::string normal = fs::path(native).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal == root_) {
    relative->clear();
    return true;
  }
  // Rejects anything not strictly below the root: too short to hold a name after the root and a
  // slash, a different prefix, or a sibling such as "/rx" that only starts with the root's text.
  if (normal.size() <= root_.size() + 1 || normal.compare(0, root_.size(), root_) != 0 ||
      normal[root_.size()] != '/') {
    return false;
  }
  *relative = normal.substr(root_.size() + 1);
  return true;
}

// Only handles remembered by OpenFolder or OpenFolderBeneath are known, so a name under any other
// handle counts as outside. The name is joined as given, without normalization.
bool RecordingFileSystem::RelativeIn(Platform::FileHandle folder, const char* name,
                                     std::string* relative) const {
  const auto found = folders_.find(folder);
  if (found == folders_.end()) return false;
  *relative = Join(found->second, name ? name : "");
  return true;
}

int RecordingFileSystem::FileAt(const std::string& relative) {
  const auto found = names_.find(relative);
  if (found != names_.end()) return found->second;
  // Not made under the trace and not in the start: something the update
  // could not have reached without a link or a change from outside.
  ok_ = false;
  // The unknown name still gets the next identity so later operations on it stay consistent: with
  // nextFile_ at 30 it gets 30 and nextFile_ becomes 31.
  return names_[relative] = nextFile_++;
}

// Callers hold mutex_, so operations appear in the order the wrapped calls completed under the
// lock.
void RecordingFileSystem::Add(Operation operation) {
  trace_.operations.push_back(std::move(operation));
}

int RecordingFileSystem::RecordOpen(bool inside, const std::string& relative, bool existed,
                                    unsigned flags, Platform::FileHandle handle, int error) {
  // Opens outside the root and failed opens leave no record and no handle entry, and the error
  // passes through unchanged.
  if (!inside || error != 0) return error;
  int file;
  // existed was taken before the open, so the create flag on a name that already existed is
  // treated as a plain open of that file.
  if (!existed && (flags & Platform::kOpenCreate)) {
    file = names_[relative] = nextFile_++;
    // A new file's permissions come from the process's umask.
    Platform::FileStatus status;
    // The permissions recorded for the new file come from the opened handle's status; if reading
    // that status fails, the trace is marked unusable.
    if (target_.GetHandleStatus(handle, &status) != 0) ok_ = false;
    Add({Operation::kCreate, relative, "", file, 0, "", status.permissions});
  } else {
    file = FileAt(relative);
    // A truncation is recorded only when writing and truncating are both requested.
    if ((flags & Platform::kOpenWrite) && (flags & Platform::kOpenTruncate)) {
      Add({Operation::kTruncate, relative, "", file, 0});
    }
  }
  // The handle now maps to its file, which is how Write, Sync, Close and SetHandlePermissions find
  // the identity later.
  handles_[handle] = file;
  return 0;
}

int RecordingFileSystem::RecordPermissions(bool inside, const std::string& relative,
                                           uint32_t permissions, int error) {
  if (!inside || error != 0) return error;
  const auto found = names_.find(relative);
  if (found != names_.end()) {
    // Only the low twelve permission bits are kept, so a mode of 0100644 is recorded as 0644.
    Add({Operation::kSetPermissions, relative, "", found->second, 0, "", permissions & 07777});
  } else {
    ok_ = false;  // folders keep their permissions in the images
  }
  return 0;
}

int RecordingFileSystem::RecordRename(bool fromInside, const std::string& from, bool toInside,
                                      const std::string& to, int error) {
  // Failed renames and renames with both names outside the root are not recorded.
  if (error != 0 || (!fromInside && !toInside)) return error;
  const auto found = names_.find(from);
  if (!fromInside || !toInside || found == names_.end()) {
    ok_ = false;  // a file moved in or out of the traced folder, or a folder moved
    return error;
  }
  // The identity follows the file to its new name; an identity that was at `to` is overwritten,
  // which models a replacing rename.
  Add({Operation::kRename, from, to});
  const int file = found->second;
  names_.erase(found);
  names_[to] = file;
  return 0;
}

// A one-name change: the name is resolved before the call, which may remove it.
int RecordingFileSystem::RecordAtPath(Operation::Kind kind, const char* path,
                                      const std::function<int()>& call) {
  // The lock is held across the wrapped call, so no other recorded call can come between resolving
  // the name and recording the result.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string relative;
  const bool inside = Relative(path, &relative);
  return RecordEntry(inside, kind, relative, call());
}

int RecordingFileSystem::RecordAtName(Operation::Kind kind, Platform::FileHandle folder,
                                      const char* name, const std::function<int()>& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string relative;
  const bool inside = RelativeIn(folder, name, &relative);
  return RecordEntry(inside, kind, relative, call());
}

int RecordingFileSystem::RecordEntry(bool inside, Operation::Kind kind, const std::string& relative,
                                     int error) {
  if (!inside || error != 0) return error;
  Add({kind, relative});
  // Only an unlink drops a name, since names_ tracks files; unlinking a name it does not hold
  // clears ok_.
  if (kind == Operation::kUnlink && names_.erase(relative) == 0) ok_ = false;
  return 0;
}

int RecordingFileSystem::Open(const char* path, unsigned flags, Platform::FileHandle* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string relative;
  const bool inside = Relative(path, &relative);
  // existed must be decided before the real open, because an open with the create flag makes the
  // name exist.
  const bool existed = inside && names_.contains(relative);
  const int error = FileSystemWrapper::Open(path, flags, handle);
  // *handle is passed even when the open failed; RecordOpen returns before using it in that case.
  return RecordOpen(inside, relative, existed, flags, *handle, error);
}

int RecordingFileSystem::OpenIn(Platform::FileHandle folder, const char* name, unsigned flags,
                                Platform::FileHandle* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string relative;
  const bool inside = RelativeIn(folder, name, &relative);
  const bool existed = inside && names_.contains(relative);
  const int error = FileSystemWrapper::OpenIn(folder, name, flags, handle);
  return RecordOpen(inside, relative, existed, flags, *handle, error);
}

int RecordingFileSystem::OpenFolder(const char* path, Platform::FileHandle* folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int error = FileSystemWrapper::OpenFolder(path, folder);
  std::string relative;
  // The real call comes first because the handle exists only after it; only folders at or below
  // the root are remembered.
  if (error == 0 && Relative(path, &relative)) folders_[*folder] = relative;
  return error;
}

int RecordingFileSystem::OpenFolderBeneath(Platform::FileHandle base, const char* relative,
                                           Platform::FileHandle* folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int error = FileSystemWrapper::OpenFolderBeneath(base, relative, folder);
  std::string path;
  // The relative part may hold several components or "..", so the joined path is normalized: base
  // "data" with "big/../x/" gives "data/x", and base "" with "." gives ".", stored as "".
  if (error == 0 && RelativeIn(base, relative, &path)) {
    std::string native = path;
    for (char& c : native) {
      if (c == '\\') c = '/';
    }
    native = fs::path(native).lexically_normal().generic_string();
    while (!native.empty() && native.back() == '/') native.pop_back();
    folders_[*folder] = native == "." ? std::string() : native;
  }
  return error;
}

int RecordingFileSystem::Close(Platform::FileHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = handles_.find(handle);
  // The handle's entries in handles_ and folders_ are removed whether or not the real close
  // succeeds.
  if (found != handles_.end()) {
    Add({Operation::kClose, "", "", found->second});
    handles_.erase(found);
  }
  folders_.erase(handle);
  return FileSystemWrapper::Close(handle);
}

int RecordingFileSystem::Write(Platform::FileHandle handle, const void* buffer, size_t count,
                               size_t* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = handles_.find(handle);
  // Handles not opened under the root pass straight through, with no position query.
  if (found == handles_.end()) return FileSystemWrapper::Write(handle, buffer, count, done);
  const int error = FileSystemWrapper::Write(handle, buffer, count, done);
  // Where the bytes went, appending or not: just before the new position.
  uint64_t end = 0;
  // The write's offset is the position after it minus the bytes written, which also covers append
  // mode: 100 bytes ending at position 4196 record offset 4096.
  if (target_.Seek(handle, 0, Platform::kSeekCurrent, &end) != 0) ok_ = false;
  // Only the bytes actually written are recorded, so a short write records its prefix and a
  // zero-byte result records nothing, even alongside an error.
  if (*done > 0) {
    Add({Operation::kWrite, "", "", found->second, end - *done,
         std::string(static_cast<const char*>(buffer), *done)});
  }
  return error;
}

int RecordingFileSystem::Sync(Platform::FileHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int error = FileSystemWrapper::Sync(handle);
  const auto found = handles_.find(handle);
  // A successful flush of a tracked file handle is recorded by identity.
  if (error == 0 && found != handles_.end()) Add({Operation::kSyncFile, "", "", found->second});
  // A held folder flushed through its handle flushes its entries.
  if (error == 0 && folders_.contains(handle)) Add({Operation::kSyncFolder, folders_[handle]});
  return error;
}

int RecordingFileSystem::SetPermissions(const char* path, uint32_t permissions) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string relative;
  const bool inside = Relative(path, &relative);
  // The real call is made inside the argument list, after the path was resolved and under the
  // lock.
  return RecordPermissions(inside, relative, permissions,
                           FileSystemWrapper::SetPermissions(path, permissions));
}

int RecordingFileSystem::SetPermissionsIn(Platform::FileHandle folder, const char* name,
                                          uint32_t permissions) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string relative;
  const bool inside = RelativeIn(folder, name, &relative);
  return RecordPermissions(inside, relative, permissions,
                           FileSystemWrapper::SetPermissionsIn(folder, name, permissions));
}

int RecordingFileSystem::SetHandlePermissions(Platform::FileHandle handle, uint32_t permissions) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int error = FileSystemWrapper::SetHandlePermissions(handle, permissions);
  const auto found = handles_.find(handle);
  if (error == 0 && found != handles_.end()) {
    // Recorded with an empty name because the handle already identifies the file.
    Add({Operation::kSetPermissions, "", "", found->second, 0, "", permissions & 07777});
  }
  return error;
}

int RecordingFileSystem::Rename(const char* from, const char* to) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string source;
  std::string destination;
  const bool fromInside = Relative(from, &source);
  const bool toInside = Relative(to, &destination);
  // Both names are resolved before the call, and RecordRename decides from the two inside flags.
  return RecordRename(fromInside, source, toInside, destination,
                      FileSystemWrapper::Rename(from, to));
}

int RecordingFileSystem::RenameNoReplace(const char* from, const char* to) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string source;
  std::string destination;
  const bool fromInside = Relative(from, &source);
  const bool toInside = Relative(to, &destination);
  // Recorded like Rename; a refused no-replace rename returns an error and records nothing.
  return RecordRename(fromInside, source, toInside, destination,
                      FileSystemWrapper::RenameNoReplace(from, to));
}

int RecordingFileSystem::RenameIn(Platform::FileHandle fromFolder, const char* fromName,
                                  Platform::FileHandle toFolder, const char* toName, bool replace) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string source;
  std::string destination;
  const bool fromInside = RelativeIn(fromFolder, fromName, &source);
  const bool toInside = RelativeIn(toFolder, toName, &destination);
  // The replace flag is passed on but not recorded, so a successful rename is modelled the same
  // either way.
  return RecordRename(fromInside, source, toInside, destination,
                      FileSystemWrapper::RenameIn(fromFolder, fromName, toFolder, toName, replace));
}

int RecordingFileSystem::Unlink(const char* path) {
  // The lambda runs inside RecordAtPath under the lock; the same holds for the other removal and
  // creation methods below.
  return RecordAtPath(Operation::kUnlink, path, [&] { return FileSystemWrapper::Unlink(path); });
}

int RecordingFileSystem::UnlinkIn(Platform::FileHandle folder, const char* name) {
  return RecordAtName(Operation::kUnlink, folder, name,
                      [&] { return FileSystemWrapper::UnlinkIn(folder, name); });
}

int RecordingFileSystem::MakeDirectory(const char* path) {
  return RecordAtPath(Operation::kMakeFolder, path,
                      [&] { return FileSystemWrapper::MakeDirectory(path); });
}

int RecordingFileSystem::MakeFolderIn(Platform::FileHandle folder, const char* name) {
  return RecordAtName(Operation::kMakeFolder, folder, name,
                      [&] { return FileSystemWrapper::MakeFolderIn(folder, name); });
}

int RecordingFileSystem::RemoveDirectory(const char* path) {
  return RecordAtPath(Operation::kRemoveFolder, path,
                      [&] { return FileSystemWrapper::RemoveDirectory(path); });
}

int RecordingFileSystem::RemoveFolderIn(Platform::FileHandle folder, const char* name) {
  return RecordAtName(Operation::kRemoveFolder, folder, name,
                      [&] { return FileSystemWrapper::RemoveFolderIn(folder, name); });
}

// Any folder flush counts as a metadata flush in the model, wherever it is.
int RecordingFileSystem::SyncDirectory(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int error = FileSystemWrapper::SyncDirectory(path);
  std::string relative;
  // A path outside the root is still recorded as a flush, under the root's empty name.
  if (error == 0) Add({Operation::kSyncFolder, Relative(path, &relative) ? relative : ""});
  return error;
}

int RecordingFileSystem::SyncVolume(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int error = FileSystemWrapper::SyncVolume(path);
  // Recorded without a path whenever it succeeds, whatever volume was named.
  if (error == 0) Add({Operation::kSyncVolume});
  return error;
}

int RecordingFileSystem::CreateSymbolicLink(const char* target, const char* link) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string relative;
  if (Relative(link, &relative)) ok_ = false;  // an update makes no links
  // The link is still created; only the trace is marked unusable.
  return FileSystemWrapper::CreateSymbolicLink(target, link);
}

}  // namespace CrashStates
