#pragma once

// Codes the file layer records in the thread's error ring.
namespace Dorn::File {

constexpr int kErrorRemoveCancelled = 10701;      // a remove walk's callback answered false
constexpr int kErrorFindCancelled = 10702;        // a find walk's callback answered false
constexpr int kErrorNotDirectoryToEmpty = 10704;  // removing the contents of a non-directory
constexpr int kErrorNotDirectoryToFind = 10705;   // find in a non-directory
constexpr int kErrorNotDirectoryToCopy = 10706;   // copy from a non-directory
constexpr int kErrorEmptyDestination = 10707;     // copy to an empty destination
constexpr int kErrorNoSuchFile = 10708;           // delete or move of a missing file
constexpr int kErrorStreamNotOpen = 10709;        // LocalFile use without an open stream
constexpr int kErrorNullArgument = 10710;         // LargeFile read or write with a null pointer

}  // namespace Dorn::File
