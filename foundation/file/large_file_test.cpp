/*
 * Tests LargeFile against a real temporary folder and, through FaultyFileSystem installed with
 * ScopedFileSystem, against injected open, read and write failures. The fixture rewrites
 * existing.bin with ten digits before each test; missing.bin starts absent. Table-driven cases
 * cover mode parsing, seeks, counted copies and retry rules, each traced through the code to exact
 * positions, byte counts and error-ring contents. A derived class checks that the inherited copies
 * call the overridden Write.
 */
#include "foundation/file/large_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "foundation/error/error_codes.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Dorn::File {
namespace {

using namespace Testing;

class LargeFileTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ASSERT_TRUE(WriteRaw(existing, "0123456789"));
  }

  // Reads in 3-byte pieces until a failed or empty read, so the loop also exercises reads shorter
  // than the buffer.
  std::string ReadAll(LargeFile& file) {
    std::string bytes;
    char buffer[3];
    uint32_t got = 0;
    while (file.Read(buffer, sizeof buffer, &got) && got > 0) bytes.append(buffer, got);
    return bytes;
  }

  bool WriteText(LargeFile& file, const char* text) {
    uint32_t put = 0;
    return file.Write(text, static_cast<uint32_t>(std::strlen(text)), &put) &&
           put == std::strlen(text);
  }

  // dir comes from FileTest, so each test works in its own folder.
  Utf8String existing = dir.Path("existing.bin");
  Utf8String missing = dir.Path("missing.bin");
  // Unused until a test installs it with ScopedFileSystem; before that the default file system
  // serves every call.
  FaultyFileSystem faults;
};

struct ModeCase {
  const char* mode;
  bool onExisting;  // else on a missing file
  bool opens;
  bool readable;
  bool writable;
  uint64_t position;  // right after opening
  // Contents expected after the writes; a readable but not writable mode expects the original ten
  // digits.
  const char* after;  // file contents after writing "AB" (if writable); nullptr: missing
};

// Each row traces ParseMode: "wr" opens for reading because 'r' is searched first; "ab" on the
// existing file starts at 10, its size, but at 0 on a missing one; "wbx" on the existing file
// empties it like "wb"; "xb" and "" carry no access letter and do not open.
const ModeCase kModeCases[] = {
    {"rb", true, true, true, false, 0, "0123456789"},
    {"r+b", true, true, true, true, 0, "AB23456789"},
    {"rb+", true, true, true, false, 0, "0123456789"},  // '+' must follow the 'r'
    {"wr", true, true, true, false, 0, "0123456789"},   // 'r' wins over 'w'
    {"wb", true, true, false, true, 0, "AB"},
    {"w+b", true, true, true, true, 0, "AB"},
    {"ab", true, true, false, true, 10, "0123456789AB"},
    {"a+", true, true, true, true, 10, "0123456789AB"},
    {"rb", false, false, false, false, 0, nullptr},
    {"wb", false, true, false, true, 0, "AB"},
    {"ab", false, true, false, true, 0, "AB"},
    {"wbx", true, true, false, true, 0, "AB"},
    {"w+x", true, true, true, true, 0, "AB"},
    {"wbx", false, true, false, true, 0, "AB"},
    {"xb", true, false, false, false, 0, "0123456789"},  // no access letter
    {"", false, false, false, false, 0, nullptr},
};

TEST_F(LargeFileTest, OpenModes) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(std::string(c.mode) + (c.onExisting ? " on existing" : " on missing"));
    // Restores both files for every row, since earlier rows rewrite existing.bin or create
    // missing.bin.
    ASSERT_TRUE(WriteRaw(existing, "0123456789"));
    Platform::GetDefaultFileSystem().Unlink(missing.GetData());
    const Utf8String& path = c.onExisting ? existing : missing;
    LargeFile file;
    ASSERT_EQ(c.opens, file.Open(path, c.mode, 0));
    EXPECT_EQ(c.opens, file.IsOpen());
    if (c.opens) {
      uint64_t position = 99;
      EXPECT_TRUE(file.Tell(&position));
      EXPECT_EQ(c.position, position);
      Error::ClearErrors();
      char byte;
      uint32_t got = 0;
      // A failed read on a write-only handle must record the errno value followed by the system
      // marker.
      EXPECT_EQ(c.readable, file.Read(&byte, 1, &got));
      if (!c.readable) {
        EXPECT_EQ(Errors({SystemError::kWrongAccess, kSystem}), ErrorsOldestFirst());
      }
      // The one-byte read moved the position of readable handles, so the write goes back to the
      // start position first; for "r+b" that puts "AB" over the first two digits.
      EXPECT_TRUE(file.Seek(c.position, 0, &position));
      uint32_t put = 0;
      EXPECT_EQ(c.writable, file.Write("AB", 2, &put));
      EXPECT_EQ(1, file.Close());
    }
    EXPECT_FALSE(file.IsOpen());
    // After a clean close, a second Close must report that nothing was open.
    EXPECT_EQ(-1, file.Close());
    EXPECT_EQ(c.after ? c.after : "<missing>", ReadRaw(path));
  }
}

TEST_F(LargeFileTest, AppendCreatesTheFolderChain) {
  // Mixes '/' and '\\'; the expected folder one/two/three shows both are treated as separators
  // when the chain is created.
  Utf8String deep = dir.Path("one/two\\three/file.dat");
  LargeFile file;
  ASSERT_TRUE(file.Open(deep, "ab", 0));
  uint64_t position = 99;
  EXPECT_TRUE(file.Tell(&position));
  EXPECT_EQ(0u, position);
  EXPECT_TRUE(WriteText(file, "x"));
  file.Close();
  EXPECT_TRUE(IsDirectory(dir.Path("one/two/three")));
  EXPECT_EQ("x", ReadRaw(dir.Path("one/two/three/file.dat")));
}

// A fresh file replaces whatever sits at its name; a link there is removed,
// and what it points to stays as it was.
TEST_F(LargeFileTest, FreshFileReplacesALinkInsteadOfWritingThroughIt) {
  // linked points at the existing file and dangling at the missing one, so both a live and a
  // dangling link occupy the name.
  Platform::FileSystem& fs = Platform::GetDefaultFileSystem();
  Utf8String linked = dir.Path("linked");
  Utf8String dangling = dir.Path("dangling");
  ASSERT_EQ(0, fs.CreateSymbolicLink(existing.GetData(), linked.GetData()));
  ASSERT_EQ(0, fs.CreateSymbolicLink(missing.GetData(), dangling.GetData()));
  for (const Utf8String* path : {&linked, &dangling}) {
    SCOPED_TRACE(path->GetData());
    LargeFile file;
    // The exclusive open fails because the name exists, the link itself is unlinked, and the
    // second exclusive open creates a plain file there.
    ASSERT_TRUE(file.Open(*path, "wbx", 0));
    EXPECT_TRUE(WriteText(file, "fresh"));
    EXPECT_EQ(1, file.Close());
    Platform::FileStatus status;
    // Link status reads the name itself, so it shows that a regular file replaced the link.
    ASSERT_EQ(0, fs.GetLinkStatus(path->GetData(), &status));
    EXPECT_FALSE(status.isSymbolicLink);
    EXPECT_EQ("fresh", ReadRaw(*path));
  }
  // Neither link target was written through: the digits are intact and missing.bin still does not
  // exist.
  EXPECT_EQ("0123456789", ReadRaw(existing));
  EXPECT_EQ("<missing>", ReadRaw(missing));
}

TEST_F(LargeFileTest, ReadingNeverCreatesFolders) {
  LargeFile file;
  // "rb" never sets mayCreate, so the failed open must not create none/.
  EXPECT_FALSE(file.Open(dir.Path("none/file"), "rb", 0));
  EXPECT_FALSE(IsDirectory(dir.Path("none")));
  // A bare name has no folder part to create.
  EXPECT_FALSE(file.Open(Utf8String("no-such-folder-here/"), "wb", 0));
}

TEST_F(LargeFileTest, ADirectoryIsNotAFile) {
  LargeFile file;
  for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
    // Every mode fails even with three retries allowed, and the folder is left as it was.
    EXPECT_FALSE(file.Open(dir.Path(), mode, 3)) << mode;
  }
  EXPECT_TRUE(IsDirectory(dir.Path()));
}

TEST_F(LargeFileTest, SizeSeekAndTell) {
  LargeFile file;
  uint64_t value = 0;
  EXPECT_FALSE(file.GetSize(&value));  // nothing open
  ASSERT_TRUE(file.Open(existing, "r+b", 0));
  EXPECT_TRUE(file.GetSize(&value));
  EXPECT_EQ(10u, value);
  EXPECT_FALSE(file.GetSize(nullptr));
  // From 0: 4 from the start gives 4; +3 from the current gives 7; -2 from the end of 10 gives 8;
  // -1 gives 7. Origin 3, origin -1 and a move to -93 fail and leave 7. Then 2^33 from the start
  // reaches 8 GiB.
  const struct {
    int64_t offset;
    int origin;
    bool ok;
    uint64_t position;
  } seeks[] = {
      {4, 0, true, 4},  {3, 1, true, 7},    {-2, 2, true, 8},    {-1, 1, true, 7},
      {0, 3, false, 7}, {-1, -1, false, 7}, {-100, 1, false, 7}, {1LL << 33, 0, true, 1ULL << 33}};
  for (const auto& s : seeks) {
    uint64_t position = 12345;
    EXPECT_EQ(s.ok, file.Seek(s.offset, s.origin, &position)) << s.offset << " " << s.origin;
    EXPECT_TRUE(file.Tell(&position));
    EXPECT_EQ(s.position, position);
  }
  EXPECT_FALSE(file.Seek(0, 0, nullptr));
  EXPECT_FALSE(file.Tell(nullptr));
  // Writing beyond 4 GiB gives a sparse file with a 64-bit size.
  EXPECT_TRUE(WriteText(file, "!"));
  EXPECT_TRUE(file.GetSize(&value));
  EXPECT_EQ((1ULL << 33) + 1, value);
  // Seek, Tell and GetSize record nothing, even when they fail.
  EXPECT_TRUE(ErrorsOldestFirst().empty());
}

TEST_F(LargeFileTest, NullPointersRecord10710) {
  LargeFile file;
  ASSERT_TRUE(file.Open(existing, "r+b", 0));
  char buffer[4];
  uint32_t count = 0;
  // The four calls run in this order while the array is built; each fails at the null check before
  // any platform call.
  const std::pair<const char*, bool> calls[] = {
      {"read null out", file.Read(buffer, 4, nullptr)},
      {"read null buffer", file.Read(nullptr, 4, &count)},
      {"write null out", file.Write(buffer, 4, nullptr)},
      {"write null buffer", file.Write(nullptr, 4, &count)},
  };
  for (const auto& [name, result] : calls) EXPECT_FALSE(result) << name;
  // Four failed calls leave a single kNullArgument entry in the ring.
  EXPECT_EQ(Errors({Dorn::Error::kNullArgument}), ErrorsOldestFirst());
  LargeFile other;
  // other is not open; the null count pointer makes both copies return false before any read.
  EXPECT_FALSE(file.Copy(other, 10, nullptr));
  EXPECT_FALSE(file.CopyAll(other, nullptr));
  // The null checks ran before any write, so the file is unchanged.
  EXPECT_EQ("0123456789", ReadRaw(existing));
}

TEST_F(LargeFileTest, SystemErrorsAreRecordedBelow19900) {
  LargeFile file;
  ASSERT_TRUE(file.Open(existing, "r+b", 0));
  const struct {
    FaultyFileSystem::Operation operation;
    int error;
  } cases[] = {{FaultyFileSystem::kRead, SystemError::kIo},
               {FaultyFileSystem::kWrite, SystemError::kNoSpace}};
  for (const auto& c : cases) {
    FaultyFileSystem local;
    local.Fail(c.operation, c.error);
    // The file was opened under the default file system; because every call looks up the current
    // one, the fault still reaches this handle.
    Platform::ScopedFileSystem scope(local);
    char buffer[4] = {};
    uint32_t count = 77;
    bool ok = c.operation == FaultyFileSystem::kRead ? file.Read(buffer, 4, &count)
                                                     : file.Write(buffer, 4, &count);
    EXPECT_FALSE(ok);
    // The count is set to 0, not left at 77, even though the call fails.
    EXPECT_EQ(0u, count);
    EXPECT_EQ(Errors({c.error, kSystem}), ErrorsOldestFirst());
  }
}

TEST_F(LargeFileTest, CopyCountedStopsAtTheSourceEnd) {
  const struct {
    size_t sourceSize;
    uint64_t request;
    uint64_t copied;
  } cases[] = {{6000, 10000, 6000}, {6000, 0, 0}, {10000, 4097, 4097},
               {8192, 8192, 8192},  {0, 5, 0},    {5000, 4096, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    std::string bytes = Pattern(c.sourceSize, 1);
    ASSERT_TRUE(WriteRaw(existing, bytes));
    LargeFile source, target;
    ASSERT_TRUE(source.Open(existing, "rb", 0));
    ASSERT_TRUE(target.Open(missing, "wb", 0));
    uint64_t copied = 99;
    EXPECT_TRUE(target.Copy(source, c.request, &copied));
    EXPECT_EQ(c.copied, copied);
    target.Close();
    EXPECT_EQ(bytes.substr(0, c.copied), ReadRaw(missing));
  }
}

TEST_F(LargeFileTest, CopyAllCopiesTheRest) {
  // 12305 bytes; from position 100, 12205 are left, read as 4096, 4096 and 4013, then a zero read
  // ends the copy.
  std::string bytes = Pattern(3 * 4096 + 17, 1);
  ASSERT_TRUE(WriteRaw(existing, bytes));
  LargeFile source, target;
  ASSERT_TRUE(source.Open(existing, "rb", 0));
  uint64_t position;
  ASSERT_TRUE(source.Seek(100, 0, &position));
  ASSERT_TRUE(target.Open(missing, "wb", 0));
  uint64_t copied = 0;
  EXPECT_TRUE(target.CopyAll(source, &copied));
  EXPECT_EQ(bytes.size() - 100, copied);
  target.Close();
  EXPECT_EQ(bytes.substr(100), ReadRaw(missing));
}

TEST_F(LargeFileTest, CopiesFailOnShortWritesFullDisksAndReadErrors) {
  ASSERT_TRUE(WriteRaw(existing, Pattern(9000, 1)));
  const struct {
    const char* name;
    bool counted;
    FaultyFileSystem::Operation operation;
    // LimitWrites(1000) makes the first 4096-byte write put fewer bytes without an error, so the
    // copy fails with nothing recorded.
    int error;  // 0: a short write without an error
    Errors errors;
  } cases[] = {
      {"short write, counted", true, FaultyFileSystem::kWrite, 0, {}},
      {"short write, all", false, FaultyFileSystem::kWrite, 0, {}},
      {"full disk, counted",
       true,
       FaultyFileSystem::kWrite,
       SystemError::kNoSpace,
       {SystemError::kNoSpace, kSystem}},
      {"full disk, all",
       false,
       FaultyFileSystem::kWrite,
       SystemError::kNoSpace,
       {SystemError::kNoSpace, kSystem}},
      {"read error, counted",
       true,
       FaultyFileSystem::kRead,
       SystemError::kIo,
       {SystemError::kIo, kSystem}},
      {"read error, all",
       false,
       FaultyFileSystem::kRead,
       SystemError::kIo,
       {SystemError::kIo, kSystem}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error::ClearErrors();
    LargeFile source, target;
    ASSERT_TRUE(source.Open(existing, "rb", 0));
    ASSERT_TRUE(target.Open(missing, "wb", 0));
    FaultyFileSystem local;
    if (c.error == 0) {
      local.LimitWrites(1000);
    } else {
      local.Fail(c.operation, c.error);
    }
    // Installed after both opens, so only the copy's reads or writes meet the fault.
    Platform::ScopedFileSystem scope(local);
    uint64_t copied = 0;
    EXPECT_FALSE(c.counted ? target.Copy(source, 9000, &copied) : target.CopyAll(source, &copied));
    EXPECT_EQ(c.errors, ErrorsOldestFirst());
  }
}

// Derived files replace Read and Write; the inherited copies must use them.
class UpperCaseFile : public LargeFile {
 public:
  // Counts every call, so the test can see that CopyAll used this override once per chunk.
  bool Write(const void* buffer, uint32_t count, uint32_t* written) override {
    std::string upper(static_cast<const char*>(buffer), count);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ++writes;
    return LargeFile::Write(upper.data(), count, written);
  }
  int writes = 0;
};

TEST_F(LargeFileTest, CopiesGoThroughTheVirtualSlots) {
  ASSERT_TRUE(WriteRaw(existing, "abc def"));
  LargeFile source;
  UpperCaseFile target;
  ASSERT_TRUE(source.Open(existing, "rb", 0));
  ASSERT_TRUE(target.Open(missing, "wb", 0));
  uint64_t copied = 0;
  LargeFile& base = target;
  // Called through a LargeFile&, so only the virtual dispatch inside CopyAll can reach the
  // uppercase Write.
  EXPECT_TRUE(base.CopyAll(source, &copied));
  EXPECT_EQ(7u, copied);
  // Seven bytes fit in one chunk, hence a single write.
  EXPECT_EQ(1, target.writes);
  target.Close();
  EXPECT_EQ("ABC DEF", ReadRaw(missing));
}

TEST_F(LargeFileTest, OpenRetriesABusyWritableFileEvery100Milliseconds) {
  // A failure count of -1, as the test's four failed opens show, keeps every open of this path
  // failing busy.
  faults.Fail(FaultyFileSystem::kOpen, SystemError::kTextBusy, -1, existing.GetData());
  Platform::ScopedFileSystem scope(faults);
  LargeFile file;
  EXPECT_FALSE(file.Open(existing, "r+b", 3));
  std::vector<FaultyFileSystem::Call> opens = faults.CallsOf(FaultyFileSystem::kOpen);
  // The first open plus three retries.
  ASSERT_EQ(4u, opens.size());
  for (size_t i = 1; i < opens.size(); ++i) {
    // Ticks between opens; the bounds check that each retry waits about 100 ms and no more than a
    // second.
    uint32_t gap = opens[i].tick - opens[i - 1].tick;
    EXPECT_GE(gap, 99u);
    EXPECT_LT(gap, 1000u);
  }
  EXPECT_TRUE(ErrorsOldestFirst().empty());  // Open records nothing
}

TEST_F(LargeFileTest, OpenRetryRules) {
  const struct {
    const char* name;
    uint32_t mode;
    int error;
    int failures;
    int retries;
    bool opens;
    size_t attempts;
  } cases[] = {
      {"released after two tries", 0644, SystemError::kBusy, 2, 10, true, 3},
      {"no retries asked", 0644, SystemError::kBusy, 5, 0, false, 1},
      {"read-only file fails at once", 0444, SystemError::kDenied, 5, 10, false, 1},
      {"error that cannot pass", 0644, SystemError::kIo, 5, 10, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode bits make the file read-only or writable, which decides whether a retry is allowed.
    ASSERT_TRUE(Testing::Chmod(existing, c.mode));
    FaultyFileSystem local;
    local.Fail(FaultyFileSystem::kOpen, c.error, c.failures, existing.GetData());
    Platform::ScopedFileSystem scope(local);
    LargeFile file;
    EXPECT_EQ(c.opens, file.Open(existing, "r+b", c.retries));
    EXPECT_EQ(c.attempts, local.CallsOf(FaultyFileSystem::kOpen).size());
  }
}

}  // namespace
}  // namespace Dorn::File
