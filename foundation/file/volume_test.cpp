/*
 * Tests the volume helpers against the real file system and against FixedVolume and
 * FaultyFileSystem objects, each installed through Platform::ScopedFileSystem until its scope
 * ends. FixedVolume answers both volume queries with whatever its public fields hold, so exact
 * figures, including values wider than 32 bits, can be checked. The failure cases check two
 * things: each failing call records its code paired with kSystem, and it leaves its out parameter
 * as it was. The documents-folder and file-system-type tests steer the folder through
 * XDG_DOCUMENTS_DIR and unset it afterwards.
 */
#include "foundation/file/volume.h"

#include <gtest/gtest.h>

#include "foundation/file/file_test_support.h"
#include "platform/environment.h"
#include "platform/system_error_test_support.h"

namespace Dorn::File {
namespace {

using namespace Testing;

// Answers the volume queries with fixed figures.
class FixedVolume : public Platform::FileSystemWrapper {
 public:
  // Built on the default file system; only the two volume queries are overridden here.
  FixedVolume() : FileSystemWrapper(Platform::GetDefaultFileSystem()) {}
  int GetVolumeSpace(const char*, Platform::VolumeSpace* space) override {
    *space = this->space;
    return 0;
  }
  int GetVolumeType(const char*, int64_t* magic) override {
    *magic = this->magic;
    return 0;
  }
  Platform::VolumeSpace space;
  int64_t magic = 0;
};

class VolumeTest : public FileTest {
 protected:
};

TEST_F(VolumeTest, FreeSpaceAndClusterSizeOfARealVolume) {
  uint64_t free = 0;
  uint32_t cluster = 0;
  ASSERT_TRUE(GetFreeSpace(dir.Path(), &free));
  ASSERT_TRUE(GetClusterSize(dir.Path(), &cluster));
  EXPECT_GT(cluster, 0u);
  // The test expects the free space to be a whole number of clusters.
  EXPECT_EQ(0u, free % cluster);
  EXPECT_TRUE(ErrorsOldestFirst().empty());
}

TEST_F(VolumeTest, FiguresComeFromTheUsersShare) {
  FixedVolume volume;
  volume.space.availableBytes = 7ULL << 40;  // beyond 32 bits
  volume.space.fragmentSize = 4096;
  Platform::ScopedFileSystem scope(volume);
  uint64_t free = 0;
  uint32_t cluster = 0;
  EXPECT_TRUE(GetFreeSpace(dir.Path(), &free));
  EXPECT_EQ(7ULL << 40, free);
  EXPECT_TRUE(GetClusterSize(dir.Path(), &cluster));
  EXPECT_EQ(4096u, cluster);
  // Null out pointers fail even though the installed volume would answer.
  EXPECT_FALSE(GetFreeSpace(dir.Path(), nullptr));
  EXPECT_FALSE(GetClusterSize(dir.Path(), nullptr));
}

TEST_F(VolumeTest, FailuresRecordTheSystemError) {
  const struct {
    const char* name;
    Utf8String path;
    int injected;  // 0: real failure
    int error;
  } cases[] = {
      {"missing folder", dir.Path("missing"), 0, SystemError::kNotFound},
      {"failing statvfs", dir.Path(), SystemError::kIo, SystemError::kIo},
      {"no permission", dir.Path(), SystemError::kDenied, SystemError::kDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem faults;
    // Only the injected cases arm a fault; the missing-folder case relies on the real query
    // failing.
    if (c.injected != 0) faults.Fail(FaultyFileSystem::kVolumeSpace, c.injected);
    Platform::ScopedFileSystem scope(faults);
    // Sentinel values show that a failing call leaves its output untouched.
    uint64_t free = 123;
    uint32_t cluster = 456;
    EXPECT_FALSE(GetFreeSpace(c.path, &free));
    EXPECT_EQ(Errors({c.error, kSystem}), ErrorsOldestFirst());
    EXPECT_EQ(123u, free);
    // Cleared so that the next check sees only the error recorded by GetClusterSize.
    Error::ClearErrors();
    EXPECT_FALSE(GetClusterSize(c.path, &cluster));
    EXPECT_EQ(Errors({c.error, kSystem}), ErrorsOldestFirst());
    EXPECT_EQ(456u, cluster);
  }
}

TEST_F(VolumeTest, DocumentsFolderWantsAnEmptyString) {
  // The trailing slash checks that the folder comes back without a separator.
  Platform::SetEnvironmentValue("XDG_DOCUMENTS_DIR", dir.Path("Docs/").GetData());
  Utf8String folder("taken");
  EXPECT_FALSE(GetDocumentsFolder(folder));
  EXPECT_EQ("taken", folder.ToStdString());
  Utf8String fresh;
  EXPECT_TRUE(GetDocumentsFolder(fresh));
  EXPECT_EQ(dir.Path("Docs").ToStdString(), fresh.ToStdString());
  Platform::UnsetEnvironmentValue("XDG_DOCUMENTS_DIR");
}

TEST_F(VolumeTest, FileSystemTypes) {
  const struct {
    int64_t magic;
    int type;
  } cases[] = {
      {0x5346544e, kFileSystemNtfs}, {0x7366746e, kFileSystemNtfs},
      {0x4d44, kFileSystemFat},      {0x9660, kFileSystemCdfs},
      {0x15013346, kFileSystemUdf},  {0x2011bab0, kFileSystemExFat},
      {0xef53, kFileSystemUnknown},  {0x01021994, kFileSystemUnknown},
      {0, kFileSystemUnknown},
  };
  Platform::SetEnvironmentValue("XDG_DOCUMENTS_DIR", dir.Path().GetData());
  for (const auto& c : cases) {
    // Each magic is checked directly and again through GetFileSystemType, with the installed
    // volume reporting that magic.
    EXPECT_EQ(c.type, FileSystemTypeFromMagic(c.magic)) << std::hex << c.magic;
    FixedVolume volume;
    volume.magic = c.magic;
    Platform::ScopedFileSystem scope(volume);
    EXPECT_EQ(c.type, GetFileSystemType()) << std::hex << c.magic;
  }
  // The loop's volume is gone by now, so the real file system sees a folder that does not exist
  // and the result must be unknown.
  Platform::SetEnvironmentValue("XDG_DOCUMENTS_DIR", dir.Path("missing").GetData());
  EXPECT_EQ(kFileSystemUnknown, GetFileSystemType());
  Platform::UnsetEnvironmentValue("XDG_DOCUMENTS_DIR");
}

TEST_F(VolumeTest, EnvironmentValues) {
  // A non-ASCII value checks that its UTF-8 bytes come back unchanged.
  Platform::SetEnvironmentValue("HALCYON_VOLUME_TEST", "ユーザー");
  Utf8String value("old");
  EXPECT_TRUE(GetEnvironmentValue(Utf8String("HALCYON_VOLUME_TEST"), value));
  EXPECT_EQ("ユーザー", value.ToStdString());
  Platform::UnsetEnvironmentValue("HALCYON_VOLUME_TEST");
  value = "old";
  EXPECT_FALSE(GetEnvironmentValue(Utf8String("HALCYON_VOLUME_TEST"), value));
  EXPECT_EQ("old", value.ToStdString());
}

}  // namespace
}  // namespace Dorn::File
