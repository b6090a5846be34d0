#pragma once

#include "foundation/misc/function.h"
#include "foundation/misc/utf8_string.h"

namespace Dorn::File {

// Directory walks: every entry of a directory is handed to an action
// object, which keeps a running count and may stop the walk.
class LocalDir {
 public:
  class ExecuteFunctionInterface {
   public:
    virtual ~ExecuteFunctionInterface() = default;
    // `path` is the full path of the entry. False stops the walk.
    virtual bool VisitFile(const Misc::Utf8String& path, int& count) = 0;
    virtual bool VisitDirectory(const Misc::Utf8String& path, int& count) = 0;
  };

  // Told of every entry removed or matched: (path, result, is-directory).
  // A false answer stops the walk.
  using EntryCallback = Misc::Function3<bool, const Misc::Utf8String&, bool, bool>;
  // Told of every file copied: (source, destination, result).
  using CopyCallback =
      Misc::Function3<bool, const Misc::Utf8String&, const Misc::Utf8String&, bool>;

  // Clears the error ring, then visits the entries of `directory` whose
  // names match `pattern` (wildcards, "*" for all) in name order, clearing
  // the ring after each visit that lets the walk go on. Afterwards the ring
  // holds at most the codes of the visit that stopped the walk. Symbolic
  // links are visited as files, so a walk never leaves its tree. Returns
  // the count the action kept.
  static int Walk(const Misc::Utf8String& directory, const Misc::Utf8String& pattern,
                  ExecuteFunctionInterface& action);

  // With force, removes everything inside first (clearing read-only files);
  // without, only an empty directory goes. A failing removal records the
  // errno value followed by kSystemErrorMarker. `count` (may be null) gets the number of
  // files removed.
  static bool RemoveDirectory(const Misc::Utf8String& directory, bool force,
                              EntryCallback* callback, int* count);
  // Removes everything inside an existing directory (kNotDirectoryToEmpty
  // when it is not one) and tells whether it is empty afterwards.
  static bool RemoveContents(const Misc::Utf8String& directory, EntryCallback* callback,
                             int* count);
  // Counts the files below `directory` whose full paths match `pattern`;
  // kNotDirectoryToFind when it is not a directory.
  static bool Find(const Misc::Utf8String& directory, const Misc::Utf8String& pattern,
                   EntryCallback* callback, int* count);
  // Copies the tree below `source` into `destination`, creating it; existing
  // files are replaced only with overwrite. kNotDirectoryToCopy when the
  // source is not a directory, kEmptyDestination when the destination is
  // empty.
  static bool Copy(const Misc::Utf8String& source, const Misc::Utf8String& destination,
                   bool overwrite, CopyCallback* callback, int* count);
  // True when the directory holds no entries or cannot be listed.
  static bool IsDirectoryEmpty(const Misc::Utf8String& directory);
};

}  // namespace Dorn::File
