#pragma once
// The on-disk states a crash may leave at any point of a trace.
//
// Persistence model (the one place it is written down; README "Crash
// states" repeats it). It is no kinder than ext4 with data=ordered:
//
// - Metadata operations (create, truncate, rename, unlink, mkdir, rmdir,
//   chmod) reach the disk in program order, as a journal writes them: after
//   a crash the persisted ones are a prefix of them. Each is atomic; a
//   rename in particular leaves either name, never neither.
// - A completed folder flush (fsync of a folder) or volume flush (syncfs)
//   makes every metadata operation before it durable. A file flush (fsync of
//   a file) does not count for metadata (ext4 often commits them then, but
//   nothing promises it).
// - File data written before a completed flush of that file or of the volume
//   is durable. Data written since may be lost in whole or in part: each
//   state keeps all of it, drops all of it (the old bytes stay, a file
//   created since stays short) or turns all of it into zeros; a crash
//   between two writes keeps only the first, which gives the partial cases.
// - Close changes nothing on the disk; hints (readahead, early writeback)
//   promise nothing and are not traced.
//
// A crash point is a place in the trace (after its first `operations`
// operations), how many of the metadata operations since the last metadata
// flush persisted, and what became of the unflushed data. Every point
// builds one image; many points build the same one.

#include <cstddef>
#include <string>
#include <vector>

#include "tools/crashstates/file_trace.h"

namespace CrashStates {

enum class DataFate { kKept, kLost, kZeroed };

struct CrashPoint {
  size_t operations = 0;         // the crash comes after this many operations
  size_t metadataKept = 0;       // of the metadata operations since the last metadata flush
  size_t metadataUnflushed = 0;  // how many there were
  DataFate data = DataFate::kKept;
};

std::string Describe(const CrashPoint& point);

class CrashStateBuilder {
 public:
  explicit CrashStateBuilder(const Trace& trace);

  // Every point the model allows, in trace order. It includes, for each
  // place, "all persisted" (every metadata operation, data kept: what a
  // killed process leaves) and "only what was flushed" (none of the
  // unflushed metadata, data lost).
  std::vector<CrashPoint> Points() const;
  // The folder tree a crash at `point` leaves.
  Image Build(const CrashPoint& point) const;

 private:
  size_t LastMetadataFlush(size_t operations) const;  // index just after it, or 0
  bool HasUnflushedData(size_t operations) const;

  const Trace& trace_;
  // For each write, the index of the first later flush that covers it (the
  // trace's size when none does).
  std::vector<size_t> coveredAt_;
};

// One string that two images share exactly when a resume sees the same
// folders, names, bytes and permissions.
std::string Fingerprint(const Image& image);

}  // namespace CrashStates
