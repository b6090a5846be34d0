/*
 * Holds the file system that every caller reaches through GetFileSystem. ScopedFileSystem swaps in
 * a replacement and restores the previous one. FileSystemWrapper forwards each operation to a
 * target, so a derived class overrides only what it changes. The active pointer is atomic, so a
 * swap is seen by other threads without a lock, and null stands for the default file system.
 */
#include "platform/file_system.h"

#include <atomic>

// What every platform shares: the active file system and the wrapper that
// tests derive from.
namespace Platform {

namespace {

// Null until a ScopedFileSystem installs a replacement, and null again once the outermost one is
// destroyed.
std::atomic<FileSystem*> g_active{nullptr};

}  // namespace

FileSystem& GetFileSystem() {
  // The acquire pairs with the release in the exchange and store below, so a thread that sees the
  // pointer also sees the object it points to fully built.
  FileSystem* active = g_active.load(std::memory_order_acquire);
  return active ? *active : GetDefaultFileSystem();
}

// The exchange installs the replacement and keeps what was active in one step. Nested scopes must
// end in reverse order, each putting back the pointer it found.
ScopedFileSystem::ScopedFileSystem(FileSystem& replacement)
    : previous_(g_active.exchange(&replacement, std::memory_order_acq_rel)) {}

// The previous pointer is stored as it was, null included, which sends callers back to the default
// file system.
ScopedFileSystem::~ScopedFileSystem() { g_active.store(previous_, std::memory_order_release); }

// Each method forwards its arguments unchanged and returns the target's result, so a wrapper that
// overrides nothing behaves exactly like its target.
int FileSystemWrapper::Open(const char* path, unsigned flags, FileHandle* handle) {
  return target_.Open(path, flags, handle);
}
int FileSystemWrapper::Close(FileHandle handle) { return target_.Close(handle); }
int FileSystemWrapper::Read(FileHandle handle, void* buffer, size_t count, size_t* done) {
  return target_.Read(handle, buffer, count, done);
}
int FileSystemWrapper::Write(FileHandle handle, const void* buffer, size_t count, size_t* done) {
  return target_.Write(handle, buffer, count, done);
}
int FileSystemWrapper::Seek(FileHandle handle, int64_t offset, SeekOrigin origin,
                            uint64_t* position) {
  return target_.Seek(handle, offset, origin, position);
}
int FileSystemWrapper::GetSize(FileHandle handle, uint64_t* size) {
  return target_.GetSize(handle, size);
}
int FileSystemWrapper::Sync(FileHandle handle) { return target_.Sync(handle); }
int FileSystemWrapper::AdviseSequential(FileHandle handle) {
  return target_.AdviseSequential(handle);
}
// The offset and length pass through untouched, so the hint means whatever the target makes of it.
int FileSystemWrapper::StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) {
  return target_.StartWriteback(handle, offset, length);
}
int FileSystemWrapper::GetStatus(const char* path, FileStatus* status) {
  return target_.GetStatus(path, status);
}
int FileSystemWrapper::SetPermissions(const char* path, uint32_t permissions) {
  return target_.SetPermissions(path, permissions);
}
int FileSystemWrapper::Rename(const char* from, const char* to) { return target_.Rename(from, to); }
int FileSystemWrapper::RenameNoReplace(const char* from, const char* to) {
  return target_.RenameNoReplace(from, to);
}
int FileSystemWrapper::Unlink(const char* path) { return target_.Unlink(path); }
int FileSystemWrapper::MakeDirectory(const char* path) { return target_.MakeDirectory(path); }
int FileSystemWrapper::RemoveDirectory(const char* path) { return target_.RemoveDirectory(path); }
int FileSystemWrapper::SyncDirectory(const char* path) { return target_.SyncDirectory(path); }
int FileSystemWrapper::SyncVolume(const char* path) { return target_.SyncVolume(path); }
int FileSystemWrapper::CreateSymbolicLink(const char* target, const char* link) {
  return target_.CreateSymbolicLink(target, link);
}
int FileSystemWrapper::ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) {
  return target_.ListDirectory(path, entries);
}
int FileSystemWrapper::GetVolumeSpace(const char* path, VolumeSpace* space) {
  return target_.GetVolumeSpace(path, space);
}
int FileSystemWrapper::GetVolumeType(const char* path, int64_t* magic) {
  return target_.GetVolumeType(path, magic);
}
int FileSystemWrapper::GetLinkStatus(const char* path, FileStatus* status) {
  return target_.GetLinkStatus(path, status);
}
int FileSystemWrapper::ResolvePath(const char* path, std::string* resolved) {
  return target_.ResolvePath(path, resolved);
}
int FileSystemWrapper::OpenFolder(const char* path, FileHandle* folder) {
  return target_.OpenFolder(path, folder);
}
// Folder handles come from the target, so a handle returned by one call is meant for the target's
// later calls.
int FileSystemWrapper::OpenFolderBeneath(FileHandle base, const char* relative,
                                         FileHandle* folder) {
  return target_.OpenFolderBeneath(base, relative, folder);
}
int FileSystemWrapper::OpenIn(FileHandle folder, const char* name, unsigned flags,
                              FileHandle* handle) {
  return target_.OpenIn(folder, name, flags, handle);
}
int FileSystemWrapper::GetStatusIn(FileHandle folder, const char* name, FileStatus* status) {
  return target_.GetStatusIn(folder, name, status);
}
int FileSystemWrapper::SetPermissionsIn(FileHandle folder, const char* name, uint32_t permissions) {
  return target_.SetPermissionsIn(folder, name, permissions);
}
int FileSystemWrapper::SetHandlePermissions(FileHandle handle, uint32_t permissions) {
  return target_.SetHandlePermissions(handle, permissions);
}
int FileSystemWrapper::GetHandleStatus(FileHandle handle, FileStatus* status) {
  return target_.GetHandleStatus(handle, status);
}
// Both folder handles and the replace flag reach the target in one call, so the rename stays a
// single step.
int FileSystemWrapper::RenameIn(FileHandle fromFolder, const char* fromName, FileHandle toFolder,
                                const char* toName, bool replace) {
  return target_.RenameIn(fromFolder, fromName, toFolder, toName, replace);
}
int FileSystemWrapper::UnlinkIn(FileHandle folder, const char* name) {
  return target_.UnlinkIn(folder, name);
}
int FileSystemWrapper::MakeFolderIn(FileHandle folder, const char* name) {
  return target_.MakeFolderIn(folder, name);
}
int FileSystemWrapper::RemoveFolderIn(FileHandle folder, const char* name) {
  return target_.RemoveFolderIn(folder, name);
}

}  // namespace Platform
