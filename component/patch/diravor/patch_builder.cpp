/*
 * Builds a patch file from directory trees. Build scans every old tree and the new tree into Tree
 * maps through TreeScanner and LocalDir::Walk. PlanEntries then turns each path that differs into
 * a chain of block headers, and WritePatch writes the header, delete entries, directory removals,
 * directory creations and data entries in that order. Data can be deflated through a scratch file
 * beside the patch. failure_ is shared state: any step may set it, and a non-empty value stops
 * every later step. omissions_, summary_ and oldTrees_ are reset on each Build, so AddOldTree
 * calls must come before Build.
 */
#include "component/patch/diravor/patch_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "component/patch/diravor/file_digest.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_move.h"
#include "foundation/file/large_file.h"
#include "foundation/file/local_dir.h"
#include "platform/file_system.h"

namespace Component::Patch::DiRavor {
namespace {

using Utf8String = Dorn::Misc::Utf8String;

// Block sizes are stored as uint32_t newSize, and ScanFile rejects size >= this value, so the
// largest carried file is 0xFFFFFFFE bytes.
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;
constexpr uint32_t kStreamBufferSize = 16384;
constexpr uint32_t kExecuteBits = 0111;
constexpr uint32_t kWriteBits = 0222;
constexpr uint32_t kSpecialBits = 07000;  // set-user-id, set-group-id, sticky

// Relative() strips the root by byte length, so the root must end in '/'; "/a/b" becomes "/a/b/",
// and "/a/b/" stays as it is.
Utf8String WithTrailingSlash(const Utf8String& directory) {
  std::string text = directory.ToStdString();
  if (text.empty() || text.back() != '/') text += '/';
  return Utf8String(text);
}

// Counts separators, so "a/b/c" has depth 2; WritePatch uses this to remove deeper directories
// first.
size_t Depth(const std::string& path) { return std::count(path.begin(), path.end(), '/'); }

uint8_t AttributesOf(uint32_t permissions) {
  // Read-only means no write bit at all, as the applier sets it.
  uint8_t attributes = 0;
  if (permissions & kExecuteBits) attributes |= kAttributeExecutable;
  // For example, 0755 gives executable only, 0555 gives executable and read-only, and 0644 gives
  // 0.
  if ((permissions & kWriteBits) == 0) attributes |= kAttributeReadOnly;
  return attributes;
}

DeltaDataHeaderV2 BlockHeader(uint8_t operation, const uint8_t* oldDigest, const uint8_t* newDigest,
                              uint32_t newSize) {
  DeltaDataHeaderV2 header{};
  header.operation = operation;
  std::memcpy(header.oldDigest, oldDigest, kDigestSize);
  std::memcpy(header.newDigest, newDigest, kDigestSize);
  // Every block starts uncompressed; WriteEntry may switch only the data-carrying last block to
  // zlib.
  header.compression = kCompressionNone;
  header.newSize = newSize;
  return header;
}

}  // namespace

bool PatchBuilder::Version::operator==(const Version& other) const {
  // Size and attributes are ignored, and two absent versions compare equal whatever their digests
  // hold.
  return exists == other.exists && (!exists || std::memcmp(digest, other.digest, kDigestSize) == 0);
}

PatchBuilder::PatchBuilder(const PatchBuildOptions& options) : options_(options) {}

void PatchBuilder::AddOldTree(const Utf8String& directory) { oldRoots_.push_back(directory); }

bool PatchBuilder::Fail(const std::string& why) {
  failure_ = why;
  return false;
}

bool PatchBuilder::Build(const Utf8String& newTree, const Utf8String& patchPath) {
  failure_.clear();
  // The format version is checked before any scan, so a bad option fails without touching the
  // disk.
  if (options_.version != 1 && options_.version != 2) return Fail("format must be 1 or 2");
  omissions_.clear();
  summary_ = PatchBuildSummary();
  // Trees are rescanned from oldRoots_ on every Build, so the disk can change between builds.
  oldTrees_.assign(oldRoots_.size(), Tree());
  for (size_t i = 0; i < oldRoots_.size(); ++i) {
    if (!ScanTree(oldRoots_[i], &oldTrees_[i])) return false;
  }
  Tree target;
  if (!ScanTree(newTree, &target)) return false;
  // The strict check runs after every tree is scanned, so the failure counts all omissions, and
  // nothing is written.
  if (options_.strict && !omissions_.empty()) {
    return Fail(std::to_string(omissions_.size()) + " item(s) cannot be carried by a patch");
  }
  return WritePatch(target, PlanEntries(target), patchPath);
}

// ------------------------------------------------------------------ scan

bool PatchBuilder::ScanTree(const Utf8String& directory, Tree* tree) {
  if (!Dorn::File::IsDirectory(directory)) {
    return Fail("not a directory: " + directory.ToStdString());
  }
  tree->root = WithTrailingSlash(directory);
  return ScanDirectory(tree, tree->root);
}

// Walks one directory level; subdirectories recurse through the same action.
class PatchBuilder::TreeScanner : public Dorn::File::LocalDir::ExecuteFunctionInterface {
 public:
  TreeScanner(PatchBuilder& builder, Tree& tree) : builder_(builder), tree_(tree) {}

  // Links arrive here too: a directory walk never counts one as a directory.
  bool VisitFile(const Utf8String& path, int& count) override {
    ++count;
    // Omit returns true, so the walk continues and the item is simply absent from the tree.
    if (HasBackslash(path)) return builder_.Omit(path, kBackslashWhy);
    Platform::FileStatus status;
    // Link status is used so a symbolic link is examined itself, not its target.
    if (Platform::GetFileSystem().GetLinkStatus(path.GetData(), &status) != 0) {
      return builder_.Fail("cannot examine " + path.ToStdString());
    }
    if (status.isSymbolicLink) {
      return builder_.Omit(
          path, "symbolic link (a patch carries no links, and this one is not followed)");
    }
    // Opening a FIFO or a device would wait or read forever.
    if (!status.isRegular) {
      return builder_.Fail("not a regular file (FIFO, socket or device): " + path.ToStdString());
    }
    // The special bits only produce an omission note; the file still falls through to ScanFile and
    // is carried without them.
    if ((status.permissions & kSpecialBits) != 0) {
      char bits[8];
      // Prints the low 12 permission bits as four octal digits, so mode 04755 appears as "4755".
      std::snprintf(bits, sizeof bits, "%04o", status.permissions & 07777);
      builder_.Omit(
          path, std::string("mode ") + bits + ": its set-user-id, set-group-id and sticky bits");
    }
    // operator[] creates the map slot, and ScanFile fills it in; if ScanFile fails, failure_ stops
    // the build anyway.
    return builder_.ScanFile(path, &tree_.files[Relative(path)]);
  }

  bool VisitDirectory(const Utf8String& path, int& count) override {
    ++count;
    if (HasBackslash(path)) return builder_.Omit(path, kBackslashWhy);
    tree_.directories.insert(Relative(path));
    // Recursion goes through a fresh TreeScanner that writes into the same Tree.
    return builder_.ScanDirectory(&tree_, path);
  }

 private:
  static constexpr const char* kBackslashWhy =
      "name holds a \\, which an install reads as a folder separator";

  bool HasBackslash(const Utf8String& path) const {
    return Relative(path).find('\\') != std::string::npos;
  }

  std::string Relative(const Utf8String& path) const {
    // Assumes every walked path starts with tree_.root, including its trailing '/'.
    return path.ToStdString().substr(tree_.root.GetByteLength());
  }

  PatchBuilder& builder_;
  Tree& tree_;
};

bool PatchBuilder::ScanDirectory(Tree* tree, const Utf8String& directory) {
  TreeScanner scanner(*this, *tree);
  // Walk's result is ignored; success is judged from failure_, which any visit may have set.
  Dorn::File::LocalDir::Walk(directory, Utf8String("*"), scanner);
  // failure_ stays set once written, so a failure deep down makes every enclosing ScanDirectory
  // return false as well.
  return failure_.empty();
}

bool PatchBuilder::ScanFile(const Utf8String& path, Version* version) {
  Dorn::File::LargeFile file;
  uint64_t size = 0;
  if (!file.Open(path, "rb", 0) || !file.GetSize(&size))
    return Fail("cannot read " + path.ToStdString());
  file.Close();
  // The file is closed before digesting; the size and the digest come from two separate reads of
  // the file.
  if (size >= kLargestFile) return Fail("file of 4 GiB or more: " + path.ToStdString());
  if (!FileDigest(path, version->digest)) return Fail("cannot read " + path.ToStdString());
  version->exists = true;
  version->size = static_cast<uint32_t>(size);
  uint32_t permissions = 0;
  if (!Dorn::File::GetFileAttributes(path, &permissions)) {
    return Fail("cannot read " + path.ToStdString());
  }
  version->attributes = AttributesOf(permissions);
  return true;
}

bool PatchBuilder::Omit(const Utf8String& path, const std::string& why) {
  omissions_.push_back(path.ToStdString() + ": " + why);
  return true;
}

// ------------------------------------------------------------------ plan

std::vector<PatchBuilder::EntryPlan> PatchBuilder::PlanEntries(const Tree& newTree) const {
  // The union of paths from the new and all old trees; std::set removes duplicates and sorts them,
  // so entries are written in path order.
  std::set<std::string> paths;
  for (const auto& [path, version] : newTree.files) paths.insert(path);
  for (const Tree& old : oldTrees_) {
    for (const auto& [path, version] : old.files) paths.insert(path);
  }
  std::vector<EntryPlan> entries;
  for (const std::string& path : paths) {
    EntryPlan entry = PlanEntry(path, newTree);
    // Paths already matching the target in every old tree get no headers and are dropped.
    if (!entry.headers.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

// The chain runs through every distinct old state (an absent file counting as
// the all-zero digest) in order of first appearance and ends at the new state,
// so an install in any old state advances to the new one.
PatchBuilder::EntryPlan PatchBuilder::PlanEntry(const std::string& path,
                                                const Tree& newTree) const {
  std::vector<Version> olds;
  for (const Tree& old : oldTrees_) {
    const auto found = old.files.find(path);
    olds.push_back(found == old.files.end() ? Version() : found->second);
  }
  // With no old trees, the install is planned as one empty state.
  if (olds.empty()) olds.push_back(Version());  // an empty install
  const auto foundNew = newTree.files.find(path);
  const Version target = foundNew == newTree.files.end() ? Version() : foundNew->second;

  // A change of the attributes alone is a change too: its block leads from
  // the content to the same content and rewrites the file with them.
  std::vector<Version> states;
  bool hadAttributes = false;
  for (const Version& old : olds) {
    // A state is wanted if the target exists and the old version differs from it in content or
    // attributes, or if the target is gone and the old file exists.
    const bool wanted =
        target.exists ? !(old == target) || old.attributes != target.attributes : old.exists;
    // std::find uses content-only equality, so olds A, A, B with target C give states A and B and
    // the chain A→B, B→C; two olds with the same content but different attributes give one state.
    if (wanted && std::find(states.begin(), states.end(), old) == states.end())
      states.push_back(old);
    hadAttributes = hadAttributes || (old.exists && old.attributes != 0);
  }
  EntryPlan entry;
  entry.path = path;
  // Every old state already equals the target, so the empty plan is dropped by PlanEntries.
  if (states.empty()) return entry;
  if (!target.exists) {
    const Version gone;
    // One delete block per distinct old state, each leading to the all-zero digest with size 0.
    for (const Version& old : states) {
      entry.headers.push_back(BlockHeader(kOperationDelete, old.digest, gone.digest, 0));
    }
    return entry;
  }
  // A single add block is used only when the sole state is "absent"; otherwise every step is a
  // modify, and each block carries the next state's digest and size.
  if (states.size() == 1 && !states[0].exists) {
    entry.headers.push_back(
        BlockHeader(kOperationAdd, states[0].digest, target.digest, target.size));
  } else {
    for (size_t i = 0; i < states.size(); ++i) {
      const Version& next = i + 1 < states.size() ? states[i + 1] : target;
      entry.headers.push_back(
          BlockHeader(kOperationModify, states[i].digest, next.digest, next.size));
    }
  }
  // 0 would leave an old file's attributes on the new one.
  entry.headers.back().attributes =
      target.attributes != 0 || !hadAttributes ? target.attributes : kAttributeRequest;
  // Only non-delete entries get a data source, which is how WritePatch and WriteEntry tell the two
  // kinds apart.
  entry.dataSource = newTree.root + Utf8String(path);
  return entry;
}

// ----------------------------------------------------------------- write

// Order: file deletions, then directory removals (deepest first), then
// directory creations (parents first), then added and changed files; so a
// path can turn from a file into a directory and back within one patch.
bool PatchBuilder::WritePatch(const Tree& newTree, const std::vector<EntryPlan>& entries,
                              const Utf8String& patchPath) {
  std::set<std::string> oldDirectories;
  for (const Tree& old : oldTrees_)
    oldDirectories.insert(old.directories.begin(), old.directories.end());
  std::vector<std::string> removed;
  for (const std::string& directory : oldDirectories) {
    // A directory present in any old tree but absent from the new one is removed.
    if (!newTree.directories.count(directory)) removed.push_back(directory);
  }
  // stable_sort keeps the set's name order among directories of equal depth.
  std::stable_sort(removed.begin(), removed.end(),
                   [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
  std::vector<std::string> added;
  for (const std::string& directory : newTree.directories) {
    // A new directory is skipped only if every old tree already has it; with no old trees, every
    // new directory is added.
    const bool everywhere =
        !oldTrees_.empty() && std::all_of(oldTrees_.begin(), oldTrees_.end(), [&](const Tree& old) {
          return old.directories.count(directory) != 0;
        });
    if (!everywhere) added.push_back(directory);
  }

  summary_.entries = entries.size() + removed.size() + added.size();
  uint64_t bytesDone = 0;
  for (const EntryPlan& entry : entries) {
    // bytesIn is summed before writing, so the progress callback always receives the final total.
    if (!entry.dataSource.IsEmpty()) summary_.bytesIn += entry.headers.back().newSize;
  }

  DiRavorWriter writer;
  FileHeaderV2 header{};
  header.version = options_.version;
  // entryCount counts file entries only; directory records are excluded.
  header.entryCount = static_cast<uint32_t>(entries.size());
  if (!writer.Open(patchPath) || !writer.Magic() || !writer.FileHeader(header)) {
    return Fail("cannot write " + patchPath.ToStdString());
  }
  const Utf8String scratchPath = patchPath + ".block.tmp";
  bool written = true;
  for (const EntryPlan& entry : entries) {
    // The first pass writes delete entries only, so files leave directories before those
    // directories are removed.
    if (written && entry.dataSource.IsEmpty()) written = WriteEntry(writer, entry, scratchPath);
  }
  for (const std::string& directory : removed) {
    if (written && !writer.DeleteDirectory(Utf8String(directory)))
      written = Fail("cannot write the patch");
  }
  for (const std::string& directory : added) {
    if (written && !writer.AddDirectory(Utf8String(directory)))
      written = Fail("cannot write the patch");
  }
  // Directory creations come before data entries, so the parents exist when files are added.
  for (const EntryPlan& entry : entries) {
    if (!written || entry.dataSource.IsEmpty()) continue;
    written = WriteEntry(writer, entry, scratchPath);
    bytesDone += entry.headers.back().newSize;
    if (progress_) progress_(bytesDone, summary_.bytesIn);
  }
  // Close always runs, but its failure is reported only if nothing failed earlier, which keeps the
  // first message.
  if (!writer.Close() && written) written = Fail("cannot write " + patchPath.ToStdString());
  // The scratch file is reused by every entry and deleted once at the end, whether or not the
  // build succeeded.
  if (Dorn::File::IsFile(scratchPath)) Dorn::File::DeleteFile(scratchPath, true, 0);
  if (written) {
    Platform::FileStatus status;
    // patchBytes is filled only after a successful write; if the status call fails, it stays 0.
    if (Platform::GetFileSystem().GetStatus(patchPath.GetData(), &status) == 0) {
      summary_.patchBytes = status.size;
    }
  }
  return written;
}

bool PatchBuilder::WriteEntry(DiRavorWriter& writer, const EntryPlan& entry,
                              const Utf8String& scratchPath) {
  std::vector<DiRavorBlock> blocks(entry.headers.size());
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i].header = entry.headers[i];
  if (!entry.dataSource.IsEmpty()) {
    DiRavorBlock& last = blocks.back();
    last.dataFile = entry.dataSource;
    if (options_.compression != BlockCompression::kNone) {
      uint64_t compressedSize = 0;
      if (!Deflate(entry.dataSource, scratchPath, &compressedSize)) return false;
      // kZlib always uses the compressed data, while kAuto needs it strictly smaller: a newSize of
      // 1000 that compresses to 1010 keeps the raw file.
      if (options_.compression == BlockCompression::kZlib || compressedSize < last.header.newSize) {
        // The next entry's Deflate overwrites the scratch file, so it is valid only for this
        // writer.Entry call.
        last.dataFile = scratchPath;
        last.header.compression = kCompressionZlib;
      }
    }
  }
  if (!writer.Entry(Utf8String(entry.path), blocks)) {
    return Fail("cannot write the entry " + entry.path);
  }
  return true;
}

bool PatchBuilder::Deflate(const Utf8String& source, const Utf8String& target,
                           uint64_t* compressedSize) {
  Dorn::File::LargeFile input;
  Dorn::File::LargeFile output;
  if (!input.Open(source, "rb", 0)) return Fail("cannot read " + source.ToStdString());
  if (!output.Open(target, "wb", 0)) return Fail("cannot write " + target.ToStdString());
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return Fail("zlib cannot start");
  unsigned char in[kStreamBufferSize];
  unsigned char out[kStreamBufferSize];
  bool ok = true;
  int flush = Z_NO_FLUSH;
  *compressedSize = 0;
  // Reads 16 KiB chunks; a zero-byte read switches to Z_FINISH, which ends the outer loop after
  // that pass.
  while (ok && flush != Z_FINISH) {
    uint32_t got = 0;
    if (!input.Read(in, kStreamBufferSize, &got)) {
      ok = false;
      break;
    }
    flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in;
    stream.avail_in = got;
    // The inner loop repeats while deflate fills the whole output buffer, since a full buffer
    // means more output may be pending.
    do {
      stream.next_out = out;
      stream.avail_out = kStreamBufferSize;
      if (deflate(&stream, flush) == Z_STREAM_ERROR) ok = false;
      const uint32_t produced = kStreamBufferSize - stream.avail_out;
      uint32_t written = 0;
      // A short write counts as a failure, just like a failed write.
      if (produced > 0 && (!output.Write(out, produced, &written) || written != produced))
        ok = false;
      *compressedSize += produced;
    } while (ok && stream.avail_out == 0);
  }
  // The zlib state is freed on both the success path and the failure path before the result is
  // reported.
  deflateEnd(&stream);
  if (!ok) return Fail("cannot compress " + source.ToStdString());
  return true;
}

}  // namespace Component::Patch::DiRavor
