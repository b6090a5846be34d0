/*
 * Resolves relative paths against an open root folder handle: each call opens the parent folder of
 * its path beneath the root and acts on the last name through the file system's *In calls. Paths
 * are first normalised, and any with an empty, ".", ".." or NUL-bearing component is refused with
 * EINVAL. The most recent parent is kept as a shared folder with its path, under a mutex, so
 * repeated calls in one folder skip the open. ForgetHeldFolder drops it and counts the drop, so a
 * lookup that began earlier does not store a stale folder; Open must succeed before any other call
 * works.
 */
#include "platform/confined_tree.h"

#include <cerrno>
#include <string_view>
#include <utility>

namespace Platform {
namespace {

// '/' between components, each one a real name; false for anything that
// could step outside or name the folder itself.
bool Normalise(const std::string& path, std::string* normal) {
  normal->assign(path);
  for (char& c : *normal) {
    if (c == '\\') c = '/';
  }
  if (normal->empty()) return false;
  // Running start up to size() inclusive makes a trailing '/' yield an empty last name: "a/b/" and
  // "/a" are both refused.
  for (size_t start = 0; start <= normal->size();) {
    size_t end = normal->find('/', start);
    if (end == std::string::npos) end = normal->size();
    const std::string_view name(normal->data() + start, end - start);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != name.npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

ConfinedTree::Folder::~Folder() {
  if (handle_ != kInvalidFileHandle) GetFileSystem().Close(handle_);
}

// Closing first drops the held folder, which belongs to the previous root.
int ConfinedTree::Open(const std::string& root) {
  Close();
  return GetFileSystem().OpenFolder(root.c_str(), &root_);
}

void ConfinedTree::Close() {
  ForgetHeldFolder();
  if (root_ == kInvalidFileHandle) return;
  GetFileSystem().Close(root_);
  root_ = kInvalidFileHandle;
}

int ConfinedTree::OpenFolderCreating(const std::string& relative, Folder* folder) const {
  FileSystem& fs = GetFileSystem();
  int error = fs.OpenFolderBeneath(root_, relative.c_str(), folder->Receive());
  if (error != ENOENT) return error;
  // Step by step from the root, making what is missing; a link anywhere
  // still stops the walk.
  Folder current;
  // An empty name opens the root itself into a Folder of its own, so handles can be swapped down
  // the walk while root_ stays untouched.
  error = fs.OpenFolderBeneath(root_, "", current.Receive());
  for (size_t start = 0; error == 0 && start < relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    Folder next;
    error = fs.OpenFolderBeneath(current.Get(), name.c_str(), next.Receive());
    if (error == ENOENT) {
      error = fs.MakeFolderIn(current.Get(), name.c_str());
      // Someone else made it meanwhile: what counts is what it is now.
      if (error == 0 || error == EEXIST) {
        error = fs.OpenFolderBeneath(current.Get(), name.c_str(), next.Receive());
      }
    }
    // The swap puts the deeper folder in current; the one above closes when next is destroyed at
    // the end of the pass.
    if (error == 0) std::swap(*current.Receive(), *next.Receive());
  }
  if (error == 0) std::swap(*folder->Receive(), *current.Receive());
  return error;
}

void ConfinedTree::ForgetHeldFolder() const {
  SharedFolder dropped;
  // Declared before the lock, dropped is destroyed after it, so the old folder's handle closes
  // outside the mutex.
  std::lock_guard<std::mutex> lock(heldLock_);
  // The count tells a lookup in progress that whatever it opened may no longer be stored.
  ++forgotten_;
  heldPath_.clear();
  std::swap(dropped, held_);
}

int ConfinedTree::OpenParent(const std::string& path, bool create, SharedFolder* parent,
                             std::string* name) const {
  if (!IsOpen()) return EBADF;
  std::string normal;
  if (!Normalise(path, &normal)) return EINVAL;
  // For "a/b/c.txt" the folder is "a/b" and the name "c.txt"; for "c.txt" the folder is empty,
  // meaning the root.
  const size_t slash = normal.rfind('/');
  const std::string_view folder(normal.data(), slash == std::string::npos ? 0 : slash);
  name->assign(normal, slash == std::string::npos ? 0 : slash + 1);
  uint64_t forgotten;
  {
    std::lock_guard<std::mutex> lock(heldLock_);
    if (held_ && heldPath_ == folder) {
      *parent = held_;
      return 0;
    }
    // Saved so that a forget during the unlocked open below can be seen afterwards.
    forgotten = forgotten_;
  }
  // Only a walk needs the folder's path as a string of its own.
  const std::string folderPath(folder);
  auto opened = std::make_shared<Folder>();
  // With an empty folder path there is nothing to make, so the root is opened directly even when
  // creating.
  const int error =
      create && !folderPath.empty()
          ? OpenFolderCreating(folderPath, opened.get())
          : GetFileSystem().OpenFolderBeneath(root_, folderPath.c_str(), opened->Receive());
  if (error != 0) return error;
  *parent = opened;
  SharedFolder dropped;
  std::lock_guard<std::mutex> lock(heldLock_);
  // After a forget meanwhile, for instance by RemoveFolder, the caller still gets its folder, but
  // it is not kept.
  if (forgotten == forgotten_) {
    std::swap(dropped, held_);
    held_ = std::move(opened);
    heldPath_ = folderPath;
  }
  return 0;
}

int ConfinedTree::ReachFolderOf(const std::string& path) const {
  SharedFolder parent;
  std::string name;
  return OpenParent(path, false, &parent, &name);
}

int ConfinedTree::OpenFile(const std::string& path, unsigned flags, FileHandle* handle) const {
  *handle = kInvalidFileHandle;
  SharedFolder parent;
  std::string name;
  // Creating a file also makes any missing folders above it.
  int error = OpenParent(path, (flags & kOpenCreate) != 0, &parent, &name);
  if (error != 0) return error;
  FileSystem& fs = GetFileSystem();
  error = fs.OpenIn(parent->Get(), name.c_str(), flags, handle);
  // Any failure of the removal shows in the second exclusive open.
  if (error == EEXIST && (flags & kOpenExclusive)) {
    // An exclusive open that meets an existing name removes it and tries once more, so the caller
    // gets a new file instead of EEXIST.
    fs.UnlinkIn(parent->Get(), name.c_str());
    error = fs.OpenIn(parent->Get(), name.c_str(), flags, handle);
  }
  return error;
}

int ConfinedTree::GetStatus(const std::string& path, FileStatus* status) const {
  SharedFolder parent;
  std::string name;
  const int error = OpenParent(path, false, &parent, &name);
  return error != 0 ? error : GetFileSystem().GetStatusIn(parent->Get(), name.c_str(), status);
}

int ConfinedTree::SetPermissions(const std::string& path, uint32_t permissions) const {
  SharedFolder parent;
  std::string name;
  const int error = OpenParent(path, false, &parent, &name);
  return error != 0 ? error
                    : GetFileSystem().SetPermissionsIn(parent->Get(), name.c_str(), permissions);
}

int ConfinedTree::Rename(const std::string& from, const std::string& to, bool replace) const {
  SharedFolder fromParent;
  SharedFolder toParent;
  std::string fromName;
  std::string toName;
  int error = OpenParent(from, false, &fromParent, &fromName);
  // The second lookup may replace the held folder; fromParent still keeps its own folder open
  // through shared ownership.
  if (error == 0) error = OpenParent(to, false, &toParent, &toName);
  if (error != 0) return error;
  return GetFileSystem().RenameIn(fromParent->Get(), fromName.c_str(), toParent->Get(),
                                  toName.c_str(), replace);
}

int ConfinedTree::Unlink(const std::string& path) const {
  SharedFolder parent;
  std::string name;
  const int error = OpenParent(path, false, &parent, &name);
  return error != 0 ? error : GetFileSystem().UnlinkIn(parent->Get(), name.c_str());
}

int ConfinedTree::MakeFolders(const std::string& path) const {
  if (!IsOpen()) return EBADF;
  std::string normal;
  if (!Normalise(path, &normal)) return EINVAL;
  Folder folder;
  // Unlike the other calls, the last name is made too; the handle closes on return.
  return OpenFolderCreating(normal, &folder);
}

// The folder removed must not be the one held: a held folder would name a
// folder that is gone, and on Windows its handle keeps it from going.
int ConfinedTree::RemoveFolder(const std::string& path) const {
  // The lookup after this may hold the parent again, but never the folder being removed.
  ForgetHeldFolder();
  SharedFolder parent;
  std::string name;
  const int error = OpenParent(path, false, &parent, &name);
  return error != 0 ? error : GetFileSystem().RemoveFolderIn(parent->Get(), name.c_str());
}

int ConfinedTree::SyncFolderOf(const std::string& path) const {
  SharedFolder parent;
  std::string name;
  const int error = OpenParent(path, false, &parent, &name);
  // The parent's handle is flushed, not the file's, so that its entry for the name reaches the
  // disk.
  return error != 0 ? error : GetFileSystem().Sync(parent->Get());
}

}  // namespace Platform
