/*
 * Keeps the whole error-code table in one X-macro list and expands it twice inside Dorn::Error.
 * The first expansion makes one named int constant per row. The second makes an array of rows
 * holding the number, the name without its 'k', the meaning and the cause. FindErrorCode walks
 * those rows to turn a number back into its row, at compile time as well as at run time. A
 * compile-time check rejects any table whose numbers are not strictly ascending. Nothing here
 * holds mutable state: the constants and rows are constexpr and every string is a literal that
 * lives for the whole program.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

// Every code the updater records in an error ring, in one table: the name the
// code uses, the number reports and logs show (stored files and launchers rely
// on these numbers, so a number never changes), what it means and what
// usually causes it. docs/error-codes.md is generated from this table
// (build/bin/error-codes > docs/error-codes.md) and a test fails while the
// committed page differs from it.
//
// To add a code: add one X(...) line in its family, keeping the numbers in
// order; the names become Dorn::Error::kName. A number used twice does not
// compile.
#define HALCYON_ERROR_CODES(X)                                                                     \
  /* Mapped network errors */                                                                      \
  X(kNetworkInvalidUrl, 10018, "the address of a network request is not valid",                    \
    "a malformed address")                                                                         \
  X(kNetworkTimeout, 10019, "a network request timed out", "no answer from the server")            \
  X(kNetworkNameNotResolved, 10020, "a server name could not be resolved",                         \
    "no network, or a mistyped server name")                                                       \
  /* File layer */                                                                                 \
  X(kRemoveCancelled, 10701, "a remove walk was stopped by its callback",                          \
    "the caller's callback answered false")                                                        \
  X(kFindCancelled, 10702, "a find walk was stopped by its callback",                              \
    "the caller's callback answered false")                                                        \
  X(kNotDirectoryToEmpty, 10704, "the contents of a path that is not a folder were to be removed", \
    "a file stands where a folder is expected")                                                    \
  X(kNotDirectoryToFind, 10705, "a find ran on a path that is not a folder",                       \
    "a file stands where a folder is expected")                                                    \
  X(kNotDirectoryToCopy, 10706, "a copy started from a path that is not a folder",                 \
    "a file stands where a folder is expected")                                                    \
  X(kEmptyDestination, 10707, "a copy was given an empty destination", "a missing setting")        \
  X(kNoSuchFile, 10708, "a file to delete or move is not an existing file",                        \
    "the file was removed meanwhile, or a folder stands at its name")                              \
  X(kStreamNotOpen, 10709, "a file was read, written or copied without an open stream",            \
    "an earlier open failed; also a write of 0 bytes or from a null buffer")                       \
  X(kNullArgument, 10710, "a large-file read or write was given a null buffer",                    \
    "a programming error")                                                                         \
  /* Kinds of detail: the number just below the marker in the ring */                              \
  X(kSystemErrorMarker, 19900, "a system call failed; the code below it is the errno value",       \
    "permissions, a missing file or folder, a full or failing disk")                               \
  X(kRuntimeErrorMarker, 19901, "a C runtime call failed; the code below it is its error number",  \
    "a file that could not be opened after its retries")                                           \
  X(kCompressionErrorMarker, 19903, "zlib failed; the code below it is the zlib status",           \
    "damaged compressed data in a patch")                                                          \
  /* Install engine */                                                                             \
  X(kInstallFailed, 20520, "the run failed without a more specific code",                          \
    "the worker refused to start, or a step failed without saying why")                            \
  X(kInstallBusy, 20521, "a run is still in progress",                                             \
    "Start while running, or GetResult too early")                                                 \
  X(kPresetResult, 20522, "the run was preset to fail", "a test or caller preset the result 1")    \
  X(kNoInstallRun, 20523, "no run has been made yet", "GetResult before any Start")                \
  X(kUnresolvedEntries, 20524, "entries remained unresolved after the last patch",                 \
    "an install that matches none of the versions the patches know")                               \
  X(kInstallCancelled, 20525, "the run was cancelled", "the user answered Yes to Cancel")          \
  X(kPatchDoneRefused, 20526, "the owner refused to go on after a patch",                          \
    "the update state could not be written")                                                       \
  /* Applier: patch checks */                                                                      \
  X(kPatchHeaderRefused, 20550, "the patch's header was refused", "a handler refused the patch")   \
  X(kEntryApplyRefused, 20551, "an entry was refused in the apply pass",                           \
    "a handler refused the entry and recorded nothing")                                            \
  X(kDigestUnavailable, 20552, "a target's SHA-1 could not be computed",                           \
    "an unreadable target, or a path the check pass did not record")                               \
  X(kEntryCheckRefused, 20553, "an entry was refused in the check pass",                           \
    "a handler refused the entry and recorded nothing")                                            \
  X(kTargetTooLarge, 20554, "a target file is 4 GiB or larger", "a foreign file at a target path") \
  X(kClusterSizeUnavailable, 20555, "the install volume's cluster size could not be read",         \
    "the install folder is missing or unreadable")                                                 \
  X(kFreeSpaceUnavailable, 20556, "the install volume's free space could not be read",             \
    "the install folder is missing or unreadable")                                                 \
  X(kNotEnoughSpace, 20557, "the patch needs more space than the volume has free", "a full disk")  \
  X(kCheckFailed, 20558, "the check pass failed and recorded nothing", "a damaged patch")          \
  X(kCheckResultRefused, 20559, "the check result was refused and recorded nothing",               \
    "a handler refused the result")                                                                \
  /* Reader and applier */                                                                         \
  X(kReadFailed, 20600,                                                                            \
    "a read returned fewer bytes than asked, or an unexpected exception "                          \
    "ended a read or a conversion",                                                                \
    "a truncated patch file")                                                                      \
  X(kApplyCancelled, 20601, "the applier was asked to stop", "Cancel during a patch")              \
  X(kStoredMoveFailed, 20603, "a stored block's first temporary file could not become the second", \
    "permissions of the install folder")                                                           \
  X(kUnknownCompression, 20604, "a block's compression is neither stored nor zlib",                \
    "a damaged or foreign patch")                                                                  \
  X(kCompressedOpenFailed, 20605, "the first temporary file could not be opened for reading",      \
    "the file was removed meanwhile")                                                              \
  X(kInflatedOpenFailed, 20606, "the second temporary file could not be opened for writing",       \
    "permissions of the install folder, or something in the way at its name")                      \
  X(kCompressedSizeFailed, 20607, "the first temporary file's size could not be read",             \
    "the file was removed meanwhile")                                                              \
  X(kCompressedTooLarge, 20608, "the first temporary file is 4 GiB or larger",                     \
    "a damaged or foreign patch")                                                                  \
  X(kInflateInitFailed, 20609, "the inflater could not be started", "memory exhausted")            \
  X(kCompressedReadFailed, 20610, "reading the first temporary file failed", "a failing disk")     \
  X(kInflateInputRefused, 20611, "the inflater refused new input", "damaged compressed data")      \
  X(kInflatedWriteFailed, 20612, "writing the second temporary file failed or was short",          \
    "a full or failing disk")                                                                      \
  X(kInflateFailed, 20613, "the inflater reported an error or asked for a dictionary",             \
    "damaged compressed data")                                                                     \
  X(kBlockUnpack, 20614, "a block's new file could not be produced", "a damaged patch")            \
  X(kCompressedDeleteFailed, 20615, "the first temporary file could not be deleted",               \
    "permissions of the install folder")                                                           \
  X(kTemporaryOpenFailed, 20616, "the first temporary file could not be opened for writing",       \
    "permissions of the install folder, or something in the way at its name")                      \
  X(kTemporaryWriteFailed, 20617, "writing block data to the first temporary file failed",         \
    "a full or failing disk")                                                                      \
  X(kReplaceFailed, 20618, "a new file could not be moved over its target",                        \
    "a target held open by another program, or permissions")                                       \
  X(kNewDigestMismatch, 20619, "a new file's SHA-1 differs from the one the patch promises",       \
    "a damaged patch")                                                                             \
  X(kOldFileMissing, 20620, "a file the patch modifies is missing", "a damaged install")           \
  X(kInstallDirectoryMissing, 20621, "the install folder does not exist",                          \
    "a wrong InstallDir, or the folder was removed")                                               \
  X(kPatchFileMissing, 20622, "the patch file does not exist", "the patch was removed meanwhile")  \
  X(kModifyMismatch, 20623, "a file to modify is in none of the versions the patch knows",         \
    "a damaged or hand-changed install")                                                           \
  X(kDeleteFailed, 20624, "a file to delete could not be deleted",                                 \
    "a file held open by another program, or permissions")                                         \
  X(kRestoreAttributesFailed, 20625, "a target's attributes could not be set again",               \
    "permissions")                                                                                 \
  X(kAttributeRequestFailed, 20626, "a block's attribute change could not be made", "permissions") \
  X(kDeleteMismatch, 20627, "a file to delete is in none of the versions the patch knows",         \
    "a damaged or hand-changed install")                                                           \
  X(kMagicUnreadable, 20628, "the patch's magic could not be read", "an empty or truncated patch") \
  X(kMagicDiffers, 20629, "the file is not a patch", "a wrong file in the patch list")             \
  X(kFileHeaderFailed, 20630, "the patch's file header failed", "a damaged patch")                 \
  X(kFileHeaderRejected, 20631, "the patch's file header was refused and nothing recorded",        \
    "a handler refused the patch")                                                                 \
  X(kBlockDataRejected, 20632, "a block's data was refused and nothing recorded",                  \
    "a handler failed on the data")                                                                \
  X(kBlockHeaderRejected, 20633, "a block header was refused and nothing recorded",                \
    "a handler failed on the block")                                                               \
  X(kEntryBeginRejected, 20634, "an entry was refused at its start and nothing recorded",          \
    "a handler failed on the entry")                                                               \
  X(kOption1Rejected, 20635, "apply option 1 was refused and nothing recorded",                    \
    "a handler refused the option")                                                                \
  X(kOptionsEndRejected, 20636, "the end of the apply options was refused and nothing recorded",   \
    "a handler refused the options")                                                               \
  X(kEntryEndRejected, 20637, "an entry was refused at its end and nothing recorded",              \
    "a handler failed on the entry")                                                               \
  X(kEntryFailed, 20638, "an entry chunk failed", "a damaged patch")                               \
  X(kPatchUnopenable, 20639, "the patch file could not be opened",                                 \
    "the patch is missing or unreadable")                                                          \
  X(kChecksumFailed, 20641, "a chunk's checksum check failed", "a damaged patch")                  \
  X(kChecksumUnreadable, 20642, "a chunk's checksum could not be read", "a truncated patch")       \
  X(kChecksumDiffers, 20643, "a chunk's checksum differs from its contents",                       \
    "a patch damaged in transfer or on disk")                                                      \
  X(kUnexpectedTag, 20644, "a chunk is not the one expected here", "a damaged or foreign patch")   \
  X(kFieldUnreadable, 20645, "a chunk's field could not be read", "a truncated patch")             \
  X(kLengthUnreadable, 20646, "a chunk's length could not be read", "a truncated patch")           \
  X(kTagUnreadable, 20647, "a chunk's tag could not be read", "a truncated patch")                 \
  X(kSizeMismatch, 20648, "a chunk's fields do not add up to its length, or a skip failed",        \
    "a damaged patch")                                                                             \
  X(kPeekFailed, 20649, "the next chunk could not be looked at", "a truncated patch")              \
  X(kOptionsFailed, 20651, "the apply options failed", "a damaged patch")                          \
  X(kChunkHeaderMissing, 20652, "a required chunk header could not be read", "a truncated patch")  \
  X(kOption2Rejected, 20653, "apply option 2 was refused and nothing recorded",                    \
    "a handler refused the option")                                                                \
  X(kEndOfFile, 20654, "the patch ended where a chunk was expected", "a truncated patch")          \
  X(kBadVersion, 20696, "the patch's format version is neither 1 nor 2",                           \
    "a patch made by a newer tool")                                                                \
  X(kFreeSpaceRejected, 20702, "the patch's space requirement was refused and nothing recorded",   \
    "a handler refused the requirement")                                                           \
  X(kFreeSpaceFailed, 20703, "the patch's space requirement failed", "a damaged patch")            \
  X(kAddDirectoryFailed, 20704, "a folder-to-add chunk failed", "a damaged patch")                 \
  X(kDeleteDirectoryFailed, 20705, "a folder-to-delete chunk failed", "a damaged patch")           \
  X(kPathTooLong, 20706, "a path is over 3,145,728 bytes or runs past its chunk",                  \
    "a damaged patch")                                                                             \
  X(kAddDirectoryRejected, 20707, "a folder to add was refused and nothing recorded",              \
    "a handler refused the folder")                                                                \
  X(kDeleteDirectoryRejected, 20708, "a folder to delete was refused and nothing recorded",        \
    "a handler refused the folder")                                                                \
  X(kNewSizeUnavailable, 20709, "a new file's size could not be read",                             \
    "the file was removed meanwhile")                                                              \
  X(kNewFileTooLarge, 20710, "a new file is 4 GiB or larger", "a damaged or foreign patch")        \
  X(kUnsafePath, 20711, "a patch path would lead outside the install folder",                      \
    "an empty, absolute, '.', '..', over-long or invalid UTF-8 path, or a link on the way")        \
  X(kFileHeaderTooLong, 20712, "the patch's file header is longer than 20 bytes",                  \
    "a damaged or foreign patch")                                                                  \
  /* Signed patches (only with trusted keys in halcyon-updater.keys) */                            \
  X(kPatchUnsigned, 20720, "the patch carries no signature, and the updater trusts signing keys",  \
    "an unsigned patch, or one whose signature is not its last chunk")                             \
  X(kSignerUnknown, 20721, "the patch is signed by a key the updater does not trust",              \
    "a patch signed with a new key not yet installed, or by someone else")                         \
  X(kSignatureInvalid, 20722, "the patch's signature does not match its bytes",                    \
    "a patch changed after it was signed")                                                         \
  X(kPatchChanged, 20723, "the patch changed in the store between the check and the apply pass",   \
    "another program rewrote or replaced the patch file during the update")                        \
  X(kTrustedKeysUnusable, 20724, "the trusted key file beside the updater cannot be read as keys", \
    "a damaged halcyon-updater.keys, or something other than a file at its name")                  \
  X(kSignatureNeedsCheckPass, 20725, "a one-pass apply was asked for while keys are trusted",      \
    "a caller using mode 0: a signature must be checked before anything is written")               \
  /* Updater dialog */                                                                             \
  X(kNoInstallDir, 40200, "InstallDir is not an existing folder", "a wrong argument block")        \
  X(kNoPatchList, 40201, "PatchList is not an existing file", "a wrong argument block")            \
  X(kPatchListLoad, 40202, "the patch list could not be loaded",                                   \
    "see the code below it (40203 or 40204)")                                                      \
  X(kPatchListOpen, 40203, "the patch list file could not be opened", "permissions")               \
  X(kPatchOpen, 40204, "a listed patch file could not be opened or measured",                      \
    "a patch missing from the store folder")                                                       \
  X(kNoVersionFile, 40205, "VersionFile is not an existing file", "a wrong argument block")        \
  X(kUpdateMarker, 40206, "the update marker could neither be created nor found",                  \
    "permissions of the version file's folder")                                                    \
  X(kMarkerRemove, 40207, "the update marker could not be removed at the end",                     \
    "permissions of the version file's folder")                                                    \
  X(kUpdateStateNotRegular, 40208,                                                                 \
    "the version file, the patch list or the update marker is not a regular file",                 \
    "a link, FIFO or device at its name: planted by another user, or a wrong argument block")

namespace Dorn::Error {

// Turns one row into a named constant and drops the meaning and cause. Because the list is
// expanded inside Dorn::Error, X(kNetworkTimeout, 10019, ...) becomes Dorn::Error::kNetworkTimeout
// equal to 10019. The constants are inline constexpr, so including this header in many source
// files still yields a single definition of each. Two rows with the same name are a redefinition
// and stop the build. The macro is undefined right after its one use, so the short name does not
// reach files that include this header.
#define HALCYON_ERROR_CODE_CONSTANT(name, number, meaning, cause) \
  inline constexpr int name = number;
// Expands every row in list order. The X(...) calls in the list have nothing between them, so each
// expansion must end with its own semicolon, as the constant macro's body does; a row macro
// without one would run two declarations together.
HALCYON_ERROR_CODES(HALCYON_ERROR_CODE_CONSTANT)
#undef HALCYON_ERROR_CODE_CONSTANT

// One row of the table.
struct ErrorCodeInfo {
  // The number that reports and logs show. FindErrorCode matches on this field, and the ascending
  // check orders the rows by it.
  int number;
  // Points into the literal made by stringizing the constant's name, one character in. It needs no
  // freeing and stays valid for the program's whole life: kNetworkTimeout gives NetworkTimeout.
  const char* name;  // without the leading 'k'
  // The table's third column, a string literal with static lifetime. Some are joined from adjacent
  // literals at compile time, as kReadFailed's is, and still reach here as one string.
  const char* meaning;
  // The table's fourth column. It may point to other codes, as kPatchListLoad's names 40203 and
  // 40204, which the ring then holds just below it.
  const char* cause;  // the usual cause, for whoever reads a report
};

// Builds one brace initializer per row. The macro takes the name before the number, but
// ErrorCodeInfo lists the number first, so the braces reorder them. Swapping number and name in
// the struct would fail to compile. Swapping meaning and cause would compile and silently pair
// each text with the wrong field, so the struct's order and this line must change together. #name
// gives a literal such as "kNoPatchList", and &#name[1] addresses its second character, giving
// NoPatchList with no copy. Every name must therefore start with its k.
#define HALCYON_ERROR_CODE_ROW(name, number, meaning, cause) {number, &#name[1], meaning, cause},
// The array's size is deduced from the row count, so an added X line grows it with no other edit.
// The rows keep the list's order, and the ascending check below relies on that order. The trailing
// comma each row leaves after the last element is allowed in a braced list.
inline constexpr ErrorCodeInfo kErrorCodes[] = {HALCYON_ERROR_CODES(HALCYON_ERROR_CODE_ROW)};
#undef HALCYON_ERROR_CODE_ROW

// The row of `number`, or null for a number not in the table (an errno value
// below a marker, for instance).
constexpr const ErrorCodeInfo* FindErrorCode(int number) {
  // A linear scan over every row in which the first match wins. Numbers are unique, so at most one
  // row can match. Being constexpr, a call with a constant argument can be evaluated while
  // compiling, so a static_assert could require, for instance, that FindErrorCode(10019) is not
  // null.
  for (const ErrorCodeInfo& info : kErrorCodes) {
    // Returns the address of the row inside kErrorCodes itself. That array lives for the whole
    // program, so callers may keep the pointer. FindErrorCode(20600) yields the ReadFailed row.
    if (info.number == number) return &info;
  }
  // Reached for any number not in the table. Examples are 5, an errno value kept under
  // kSystemErrorMarker, or 0, which PopError and GetNewestError return for an empty ring. Callers
  // must test for null before reading a field.
  return nullptr;
}

// "Error N: meaning" for a code of the table; for a number below 19900 (an
// errno value under its marker) the system's text; else "Error N".
std::string DescribeErrorCode(int number);

namespace Internal {
// Requires each row's number to be strictly greater than the one before it. Strictness is what
// makes the check catch repeated numbers as well as misplaced ones. For 10018, 10019, 10020 every
// pair passes. A second 10019 right after 10019 fails on >=, and so would 10701 placed after
// 10702.
constexpr bool NumbersAscend() {
  // Starts at 1 so that each step compares a row with its predecessor. A table of zero or one rows
  // has no pairs and passes. std::size works here because the array's extent is part of its type.
  for (size_t i = 1; i < std::size(kErrorCodes); ++i) {
    // The first repeated or out-of-order pair ends the walk. The assertion below does not say
    // which pair failed, so a failing build points back to the rows around the most recently added
    // number.
    if (kErrorCodes[i - 1].number >= kErrorCodes[i].number) return false;
  }
  // Reached only when every neighbouring pair ascends. A strictly ascending sequence has no
  // repeats, so every number in the table is then distinct.
  return true;
}
}  // namespace Internal
// Runs the check in every source file that includes this header, so a misplaced or repeated number
// stops the build instead of reaching a report. The whole table must ascend, including across
// family boundaries. A new file-layer code therefore needs a number above 10710 and below 19900,
// and a new install-engine code one between 20526 and 20550.
static_assert(Internal::NumbersAscend(), "error codes must be unique and in ascending order");

}  // namespace Dorn::Error
