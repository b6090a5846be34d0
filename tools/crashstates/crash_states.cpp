/*
 * Enumerates and rebuilds the disk images a crash could leave at any point of a recorded trace.
 * The constructor records, for each write, the first later flush that covers it. Points walks
 * every prefix of the trace, counts the metadata operations since the last folder or volume flush,
 * and emits one point for each possible count of persisted ones and each data fate. Build replays
 * one point over the trace's start image, then drops files that no name reaches. Fingerprint turns
 * an image into a string so that equal states compare equal.
 */
#include "tools/crashstates/crash_states.h"

namespace CrashStates {
namespace {

// Only folder and volume flushes make metadata durable; a file flush does not count.
bool IsMetadataFlush(const Operation& operation) {
  return operation.kind == Operation::kSyncFolder || operation.kind == Operation::kSyncVolume;
}

void Apply(const Operation& operation, DataFate fate, Image* image) {
  switch (operation.kind) {
    case Operation::kCreate:
      image->names[operation.path] = operation.file;
      image->files[operation.file] = FileData{std::string(), operation.permissions};
      break;
    case Operation::kTruncate:
      image->files[operation.file].bytes.resize(operation.offset);
      break;
    case Operation::kRename: {
      const auto found = image->names.find(operation.path);
      // A rename whose source has no name in this image, for example because its create was not
      // persisted, leaves the image unchanged; an existing target name is overwritten.
      if (found == image->names.end()) break;
      const int file = found->second;
      image->names.erase(found);
      image->names[operation.target] = file;
      break;
    }
    case Operation::kUnlink:
      // Only the name goes; the file's entry stays until Build sweeps away files that have no
      // name.
      image->names.erase(operation.path);
      break;
    case Operation::kMakeFolder:
      image->folders.insert(operation.path);
      break;
    case Operation::kRemoveFolder:
      image->folders.erase(operation.path);
      break;
    case Operation::kSetPermissions:
      image->files[operation.file].permissions = operation.permissions;
      break;
    // Resizing first lets a write past the end fill the gap with zeros. For example, with bytes
    // "old" and a write of "new!" at offset 2: kept gives "olnew!", zeroed gives "ol" plus four
    // zero bytes, and lost leaves "old".
    case Operation::kWrite: {
      if (fate == DataFate::kLost) break;
      std::string& bytes = image->files[operation.file].bytes;
      const size_t end = operation.offset + operation.bytes.size();
      if (bytes.size() < end) bytes.resize(end);
      if (fate == DataFate::kKept) {
        bytes.replace(operation.offset, operation.bytes.size(), operation.bytes);
      } else {
        bytes.replace(operation.offset, operation.bytes.size(), operation.bytes.size(), '\0');
      }
      break;
    }
    // These leave the image as it is; their effect comes from their position, through coveredAt_
    // and LastMetadataFlush.
    case Operation::kSyncFile:
    case Operation::kSyncFolder:
    case Operation::kSyncVolume:
    case Operation::kClose:
      break;
  }
}

const char* FateName(DataFate fate) {
  switch (fate) {
    case DataFate::kKept:
      return "kept";
    case DataFate::kLost:
      return "lost";
    case DataFate::kZeroed:
      return "zeroed";
  }
  return "?";
}

}  // namespace

std::string Describe(const CrashPoint& point) {
  return "after " + std::to_string(point.operations) + " operations, " +
         std::to_string(point.metadataKept) + " of " + std::to_string(point.metadataUnflushed) +
         " unflushed metadata operations persisted, unflushed data " + FateName(point.data);
}

// Every entry starts at the trace's size, meaning uncovered. For each write, the scan finds the
// first later volume flush or flush of the same file; for the ops write #2, close #2, fsync #2,
// coveredAt_[0] is 2.
CrashStateBuilder::CrashStateBuilder(const Trace& trace) : trace_(trace) {
  const std::vector<Operation>& ops = trace.operations;
  coveredAt_.assign(ops.size(), ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind != Operation::kWrite) continue;
    for (size_t j = i + 1; j < ops.size(); ++j) {
      if (ops[j].kind == Operation::kSyncVolume ||
          (ops[j].kind == Operation::kSyncFile && ops[j].file == ops[i].file)) {
        coveredAt_[i] = j;
        break;
      }
    }
  }
}

// Searches backward over the first `operations` ops. For the ops mkdir, fsync folder, unlink with
// operations 3, it returns 2.
size_t CrashStateBuilder::LastMetadataFlush(size_t operations) const {
  for (size_t i = operations; i > 0; --i) {
    if (IsMetadataFlush(trace_.operations[i - 1])) return i;
  }
  return 0;
}

// A write is at risk when its covering flush is not among the first `operations` ops, that is,
// when it had not completed before the crash.
bool CrashStateBuilder::HasUnflushedData(size_t operations) const {
  for (size_t i = 0; i < operations; ++i) {
    if (trace_.operations[i].kind == Operation::kWrite && coveredAt_[i] >= operations) return true;
  }
  return false;
}

std::vector<CrashPoint> CrashStateBuilder::Points() const {
  std::vector<CrashPoint> points;
  // k runs up to the trace's size inclusive, so both the crash before any operation and the crash
  // after all of them are covered.
  for (size_t k = 0; k <= trace_.operations.size(); ++k) {
    size_t unflushed = 0;
    for (size_t i = LastMetadataFlush(k); i < k; ++i) {
      if (trace_.operations[i].IsMetadata()) ++unflushed;
    }
    const bool dataAtRisk = HasUnflushedData(k);
    for (size_t kept = 0; kept <= unflushed; ++kept) {
      for (DataFate fate : {DataFate::kKept, DataFate::kLost, DataFate::kZeroed}) {
        // With no write at risk, all three fates build the same image, so only kKept (listed
        // first) is emitted.
        if (fate != DataFate::kKept && !dataAtRisk) break;
        points.push_back({k, kept, unflushed, fate});
      }
    }
  }
  return points;
}

Image CrashStateBuilder::Build(const CrashPoint& point) const {
  Image image = trace_.start;
  const size_t flushed = LastMetadataFlush(point.operations);
  size_t metadataSeen = 0;
  for (size_t i = 0; i < point.operations; ++i) {
    const Operation& operation = trace_.operations[i];
    if (operation.IsMetadata()) {
      // Metadata before the last metadata flush is always applied. After it, the post-increment
      // lets only the first metadataKept through: with metadataKept 1, the first unflushed
      // operation persists and the later ones are skipped.
      if (i >= flushed && metadataSeen++ >= point.metadataKept) continue;
      Apply(operation, DataFate::kKept, &image);
    } else if (operation.kind == Operation::kWrite) {
      // A write whose flush completed before the crash is kept whatever the fate; otherwise it
      // takes the point's fate.
      Apply(operation, coveredAt_[i] < point.operations ? DataFate::kKept : point.data, &image);
    }
  }
  // Files no name leads to any more are gone for whoever looks.
  for (auto it = image.files.begin(); it != image.files.end();) {
    bool named = false;
    // Checks every name for each file, so the sweep costs files times names.
    for (const auto& [name, file] : image.names) named = named || file == it->first;
    it = named ? std::next(it) : image.files.erase(it);
  }
  return image;
}

std::string Fingerprint(const Image& image) {
  std::string text;
  for (const std::string& folder : image.folders) text += "d " + folder + '\n';
  for (const auto& [name, file] : image.names) {
    // .at throws if a name leads to a file missing from files.
    const FileData& data = image.files.at(file);
    // The permissions and the byte length come before the raw bytes, so bytes that contain
    // newlines cannot make two different images produce the same text.
    text += "f " + name + ' ' + std::to_string(data.permissions) + ' ' +
            std::to_string(data.bytes.size()) + '\n' + data.bytes;
  }
  return text;
}

}  // namespace CrashStates
