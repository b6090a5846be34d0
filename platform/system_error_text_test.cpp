/*
 * Checks, for one pair of known codes per platform, that each text is non-empty, one line long,
 * has no trailing period, and differs from the other. On POSIX it also checks that the text is
 * strerror's own.
 */
#include "platform/system_error_text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace Platform {
namespace {

#ifdef _WIN32
constexpr int kFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr int kSharingViolation = ERROR_SHARING_VIOLATION;
#else
constexpr int kFileNotFound = ENOENT;
// EBUSY stands in the sharing violation's place, as in the test error pairs.
constexpr int kSharingViolation = EBUSY;
#endif

TEST(SystemErrorTextTest, KnownCodesGetOneLineOfText) {
  for (int code : {kFileNotFound, kSharingViolation}) {
    SCOPED_TRACE(code);
    const std::string text = SystemErrorText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(std::string::npos, text.find_first_of("\r\n"));
    // back() is only reached because the ASSERT above stops the test on empty text.
    EXPECT_NE('.', text.back());
  }
  EXPECT_NE(SystemErrorText(kFileNotFound), SystemErrorText(kSharingViolation));
#ifndef _WIN32
  EXPECT_EQ(std::strerror(ENOENT), SystemErrorText(ENOENT));
#endif
}

}  // namespace
}  // namespace Platform
