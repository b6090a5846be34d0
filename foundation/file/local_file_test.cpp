/*
 * Checks LocalFile against real files in a per-test folder: sizing at open, binary and CR LF text
 * I/O, fgets-style lines, printf output, open retries and copying. Failures come from a
 * FaultyFileSystem installed for the scope of a Platform::ScopedFileSystem. The recorded error
 * codes are compared oldest first.
 */
#include "foundation/file/local_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/error/error_codes.h"
#include "foundation/file/file_test_support.h"
#include "platform/system_error_test_support.h"

namespace Dorn::File {
namespace {

using namespace Testing;

class LocalFileTest : public FileTest {
 protected:
  Utf8String path = dir.Path("file.txt");
};

TEST_F(LocalFileTest, ReadModeMeasuresTheFile) {
  std::string bytes(20000, 'z');
  ASSERT_TRUE(WriteRaw(path, bytes));
  for (const char* mode : {"rb", "rt", "r+b"}) {
    LocalFile file;
    ASSERT_TRUE(file.Open(path, mode, 0)) << mode;
    // Every mode containing 'r' measures the file.
    EXPECT_EQ(20000, file.GetSize()) << mode;
  }
  LocalFile writer;
  ASSERT_TRUE(writer.Open(dir.Path("other"), "wb", 0));
  EXPECT_EQ(0, writer.GetSize());
}

TEST_F(LocalFileTest, BinaryModeKeepsBytes) {
  // The explicit length 16 keeps the embedded NUL and the 0xff byte; the CR LF, bare LF and lone
  // CR must all survive binary mode unchanged.
  std::string bytes("line\r\nbare\ncr\r\x00\xff", 16);
  bytes += std::string(9000, 'q');  // more than one buffer
  {
    LocalFile file;
    ASSERT_TRUE(file.Open(path, "wb", 0));
    EXPECT_EQ(bytes.size(), file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(0, file.Close());
  }
  EXPECT_EQ(bytes, ReadRaw(path));
  LocalFile file;
  ASSERT_TRUE(file.Open(path, "rb", 0));
  std::vector<char> back(bytes.size() + 10);
  // The buffer is 10 bytes larger than the data, so the read stops at the end and returns the
  // exact size; the next read returns 0.
  EXPECT_EQ(bytes.size(), file.Read(back.data(), static_cast<uint32_t>(back.size())));
  EXPECT_EQ(bytes, std::string(back.data(), bytes.size()));
  EXPECT_EQ(0u, file.Read(back.data(), 1));
}

struct TextCase {
  const char* name;
  std::string written;  // through "wt"
  std::string onDisk;
};

// In "wt" each "\n" becomes CR LF and an existing CR stays, so "x\r\ny\r" is "x\r\r\ny\r" on disk;
// reading in "rt" folds only CR LF pairs back, giving the written text again.
const TextCase kTextCases[] = {
    {"lines", "one\ntwo\n", "one\r\ntwo\r\n"},
    {"no final newline", "a\nb", "a\r\nb"},
    {"empty lines", "\n\n", "\r\n\r\n"},
    {"existing CR stays", "x\r\ny\r", "x\r\r\ny\r"},
    {"long line across buffers", std::string(5000, 'L') + "\n" + std::string(5000, 'M'),
     std::string(5000, 'L') + "\r\n" + std::string(5000, 'M')},
};

TEST_F(LocalFileTest, TextModeWritesCrLfAndReadsItBack) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    LocalFile writer;
    ASSERT_TRUE(writer.Open(path, "wt", 0));
    EXPECT_EQ(c.written.size(),
              writer.Write(c.written.data(), static_cast<uint32_t>(c.written.size())));
    EXPECT_EQ(0, writer.Close());
    EXPECT_EQ(c.onDisk, ReadRaw(path));

    LocalFile reader;
    ASSERT_TRUE(reader.Open(path, "rt", 0));
    // GetSize reports the bytes on disk, more than a text-mode read returns.
    EXPECT_EQ(static_cast<int64_t>(c.onDisk.size()), reader.GetSize());
    // One byte more than the disk size lets a single read take everything.
    std::vector<char> back(c.onDisk.size() + 1);
    uint32_t got = reader.Read(back.data(), static_cast<uint32_t>(back.size()));
    EXPECT_EQ(c.written, std::string(back.data(), got));
  }
}

TEST_F(LocalFileTest, CrLfSplitAcrossTheReadBufferIsStillOneLineEnd) {
  // The CR is the last byte of the stream's first 4096-byte buffer.
  std::string disk = std::string(4095, 'a') + "\r\n" + "tail\r\n";
  ASSERT_TRUE(WriteRaw(path, disk));
  LocalFile file;
  ASSERT_TRUE(file.Open(path, "rt", 0));
  Utf8String line;
  ASSERT_TRUE(file.ReadLine(line));
  // The CR and LF arrive in different buffers yet come back as one "\n".
  EXPECT_EQ(std::string(4095, 'a') + "\n", line.ToStdString());
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ("tail\n", line.ToStdString());
  EXPECT_FALSE(file.ReadLine(line));
}

TEST_F(LocalFileTest, ReadLineActsLikeFgets) {
  std::string longLine(9000, 'x');
  // Holds an empty CR LF line, a lone CR inside a line, a 9000-byte line and a last line without a
  // newline.
  ASSERT_TRUE(WriteRaw(path, "first\r\n\r\nlone\rcr\n" + longLine + "\r\nlast"));
  LocalFile file;
  ASSERT_TRUE(file.Open(path, "rt", 0));
  // The 9000-byte line comes back in two pieces, 8191 bytes and then the remaining 809 with its
  // "\n"; the lone CR stays inside its line.
  const std::string expected[] = {
      "first\n", "\n", "lone\rcr\n", longLine.substr(0, 8191), longLine.substr(8191) + "\n",
      "last"};
  Utf8String line;
  for (const std::string& want : expected) {
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(want, line.ToStdString());
  }
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_EQ("last", line.ToStdString());  // untouched at the end
}

TEST_F(LocalFileTest, LinesAndPrintNeedTextMode) {
  ASSERT_TRUE(WriteRaw(path, "a\r\n"));
  Utf8String line("kept");
  LocalFile binary;
  ASSERT_TRUE(binary.Open(path, "rb", 0));
  EXPECT_FALSE(binary.ReadLine(line));
  // A refused ReadLine leaves the line as it was.
  EXPECT_EQ("kept", line.ToStdString());
  LocalFile closed;
  EXPECT_FALSE(closed.ReadLine(line));
  EXPECT_FALSE(closed.Print("%d", 1));
  LocalFile binaryWriter;
  ASSERT_TRUE(binaryWriter.Open(dir.Path("b"), "wb", 0));
  // Print in binary mode writes nothing, as the empty file shows.
  EXPECT_FALSE(binaryWriter.Print("%s\n", "no"));
  binaryWriter.Close();
  EXPECT_EQ("", ReadRaw(dir.Path("b")));
  EXPECT_TRUE(ErrorsOldestFirst().empty());  // none of these records anything
}

TEST_F(LocalFileTest, PrintFormatsIntoTextMode) {
  LocalFile file;
  ASSERT_TRUE(file.Open(path, "wt", 0));
  EXPECT_TRUE(file.Print("%s=%d\n", "patch", 42));
  // "%05.1f" pads 3.1 with zeros to five characters, giving "003.1", and 255 in hex is "ff"; the
  // "\n" reaches disk as CR LF.
  EXPECT_TRUE(file.Print("%05.1f|%x\n", 3.14159, 255u));
  // Text is cut to 8191 bytes.
  EXPECT_TRUE(file.Print("%s", std::string(10000, 'p').c_str()));
  file.Close();
  EXPECT_EQ("patch=42\r\n003.1|ff\r\n" + std::string(8191, 'p'), ReadRaw(path));
}

TEST_F(LocalFileTest, ClosedStreamRecords10709) {
  LocalFile file;
  char buffer[4] = {};
  EXPECT_EQ(0u, file.Read(buffer, 4));
  EXPECT_EQ(Errors({Dorn::Error::kStreamNotOpen}), ErrorsOldestFirst());
  Error::ClearErrors();
  EXPECT_EQ(0u, file.Write(buffer, 4));
  EXPECT_EQ(Errors({Dorn::Error::kStreamNotOpen}), ErrorsOldestFirst());
  Error::ClearErrors();
  // CopyTo returns before opening the destination, so no file is made.
  EXPECT_FALSE(file.CopyTo(dir.Path("copy")));
  EXPECT_EQ(Errors({Dorn::Error::kStreamNotOpen}), ErrorsOldestFirst());
  EXPECT_EQ("<missing>", ReadRaw(dir.Path("copy")));
  // Closing a file that was never opened reports success.
  EXPECT_EQ(0, file.Close());

  ASSERT_TRUE(file.Open(path, "wb", 0));
  Error::ClearErrors();
  // Even with the stream open, a null buffer or an empty write records kStreamNotOpen.
  EXPECT_EQ(0u, file.Write(nullptr, 4));
  EXPECT_EQ(Errors({Dorn::Error::kStreamNotOpen}), ErrorsOldestFirst());
  Error::ClearErrors();
  EXPECT_EQ(0u, file.Write(buffer, 0));
  EXPECT_EQ(Errors({Dorn::Error::kStreamNotOpen}), ErrorsOldestFirst());
}

TEST_F(LocalFileTest, OpenFailuresRecordTheErrorBelow19901) {
  // Each failure is the system code followed by kRuntimeErrorMarker: a missing parent folder is
  // not created, a folder cannot be opened as a file for reading or writing, and the mode "qb" is
  // rejected.
  const struct {
    Utf8String path;
    const char* mode;
    int error;
  } cases[] = {
      {dir.Path("missing"), "rb", SystemError::kNotFound},
      {dir.Path("no/folder"), "wb",
       SystemError::kNotFound},  // unlike LargeFile, no folders are made
      {dir.Path(), "rb", SystemError::kIsFolder},
      {dir.Path(), "wt", SystemError::kIsFolder},
      {path, "qb", SystemError::kInvalid},
  };
  for (const auto& c : cases) {
    LocalFile file;
    EXPECT_FALSE(file.Open(c.path, c.mode, 0)) << c.mode;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Errors({c.error, Error::kRuntimeErrorMarker}), ErrorsOldestFirst()) << c.mode;
  }
}

TEST_F(LocalFileTest, OpenRetriesABusyWritableFile) {
  ASSERT_TRUE(WriteRaw(path, "x"));
  // failures is how many opens fail, -1 keeping every one failing, and attempts counts the opens
  // seen: two failures with five retries opens on the third try, a lasting failure with two
  // retries gives up after three, and a read-only file is not retried.
  const struct {
    uint32_t mode;
    int failures;
    int retries;
    bool opens;
    size_t attempts;
  } cases[] = {{0644, 2, 5, true, 3}, {0644, -1, 2, false, 3}, {0444, -1, 5, false, 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Testing::Chmod(path, c.mode));
    FaultyFileSystem faults;
    faults.Fail(FaultyFileSystem::kOpen, SystemError::kTryAgain, c.failures, path.GetData());
    Platform::ScopedFileSystem scope(faults);
    LocalFile file;
    EXPECT_EQ(c.opens, file.Open(path, "rb", c.retries));
    EXPECT_EQ(c.attempts, faults.CallsOf(FaultyFileSystem::kOpen).size());
  }
}

TEST_F(LocalFileTest, CopyToCopiesTheRestOfTheSource) {
  std::string bytes;
  // Varying bytes, so a shifted or partial copy would not compare equal.
  for (int i = 0; i < 30000; ++i) bytes += static_cast<char>(i * 31);
  ASSERT_TRUE(WriteRaw(path, bytes));
  LocalFile source;
  ASSERT_TRUE(source.Open(path, "rb", 0));
  char skip[10];
  // Ten bytes are consumed first, so only the remaining 29990 should be copied.
  ASSERT_EQ(10u, source.Read(skip, 10));
  Utf8String copy = dir.Path("copy.bin");
  // A longer existing file shows the destination is truncated rather than overlaid.
  ASSERT_TRUE(WriteRaw(copy, "older and longer contents than ten"));
  EXPECT_TRUE(source.CopyTo(copy));
  EXPECT_EQ(bytes.substr(10), ReadRaw(copy));
}

TEST_F(LocalFileTest, CopyToReportsFailedWrites) {
  ASSERT_TRUE(WriteRaw(path, std::string(20000, 'c')));
  const struct {
    const char* name;
    int error;  // 0: a short write without an error
    int expected;
  } cases[] = {{"full disk", SystemError::kNoSpace, SystemError::kNoSpace},
               {"short write", 0, SystemError::kNoSpace},
               {"I/O", SystemError::kIo, SystemError::kIo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error::ClearErrors();
    LocalFile source;
    ASSERT_TRUE(source.Open(path, "rb", 0));
    FaultyFileSystem faults;
    if (c.error == 0) {
      // LimitWrites makes writes short without an error code; CopyTo still reports kNoSpace.
      faults.LimitWrites(100);
    } else {
      faults.Fail(FaultyFileSystem::kWrite, c.error);
    }
    Platform::ScopedFileSystem scope(faults);
    EXPECT_FALSE(source.CopyTo(dir.Path("copy.bin")));
    EXPECT_EQ(Errors({c.expected, Error::kSystemErrorMarker}), ErrorsOldestFirst());
  }
}

// Read returns 0 at the end and on an error alike; GetError tells them apart.
TEST_F(LocalFileTest, GetErrorTellsAFailedReadFromTheEnd) {
  ASSERT_TRUE(WriteRaw(path, std::string(10000, 'r')));
  for (int error : {0, SystemError::kIo}) {
    SCOPED_TRACE(error);
    LocalFile file;
    ASSERT_TRUE(file.Open(path, "rb", 0));
    char buffer[6000];
    // The first 6000 bytes are read before the faults are installed, so any failure falls on a
    // later read.
    EXPECT_EQ(sizeof buffer, file.Read(buffer, sizeof buffer));
    FaultyFileSystem faults;
    if (error != 0) faults.Fail(FaultyFileSystem::kRead, error);
    Platform::ScopedFileSystem scope(faults);
    while (file.Read(buffer, sizeof buffer) > 0) {
    }
    // A clean end leaves GetError at 0; a failed read leaves kIo.
    EXPECT_EQ(error, file.GetError());
  }
}

TEST_F(LocalFileTest, CopyToAnUnopenableDestinationFails) {
  ASSERT_TRUE(WriteRaw(path, "data"));
  LocalFile source;
  ASSERT_TRUE(source.Open(path, "rb", 0));
  EXPECT_FALSE(source.CopyTo(dir.Path("none/copy")));
  // The error comes from the destination's Open, so it carries kRuntimeErrorMarker, not
  // kSystemErrorMarker.
  EXPECT_EQ(Errors({SystemError::kNotFound, Error::kRuntimeErrorMarker}), ErrorsOldestFirst());
}

TEST_F(LocalFileTest, CloseReportsBytesThatCouldNotBeWritten) {
  LocalFile file;
  ASSERT_TRUE(file.Open(path, "wb", 0));
  // The five bytes stay buffered, so the first real write happens at Close and fails there.
  EXPECT_EQ(5u, file.Write("hello", 5));  // still in the buffer
  FaultyFileSystem faults;
  faults.Fail(FaultyFileSystem::kWrite, SystemError::kNoSpace);
  Platform::ScopedFileSystem scope(faults);
  EXPECT_EQ(-1, file.Close());
  // The stream is closed even when Close reports -1.
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(LocalFileTest, ReadAndWriteModesShareThePosition) {
  ASSERT_TRUE(WriteRaw(path, "abcdefgh"));
  LocalFile file;
  ASSERT_TRUE(file.Open(path, "r+b", 0));
  char two[2];
  ASSERT_EQ(2u, file.Read(two, 2));
  // The write lands after the two bytes read, replacing "cd".
  EXPECT_EQ(2u, file.Write("XY", 2));  // lands after what was read
  ASSERT_EQ(2u, file.Read(two, 2));
  EXPECT_EQ("ef", std::string(two, 2));
  file.Close();
  EXPECT_EQ("abXYefgh", ReadRaw(path));

  // "ab" adds at the end of the file.
  ASSERT_TRUE(file.Open(path, "ab", 0));
  EXPECT_EQ(1u, file.Write("!", 1));
  file.Close();
  EXPECT_EQ("abXYefgh!", ReadRaw(path));
}

}  // namespace
}  // namespace Dorn::File
