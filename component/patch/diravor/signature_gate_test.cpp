// The applier under trusted keys: what it applies, what it refuses, and that
// a refused patch leaves the install as it was.

#include "component/patch/diravor/signature_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "component/patch/diravor/diravor_apply.h"
#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "component/patch/diravor/install_tree_test_support.h"
#include "component/patch/diravor/patch_signature.h"
#include "foundation/crypt/crc32.h"
#include "foundation/error/error.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

using namespace Testing;
using Dorn::Crypt::Ed25519;
using Dorn::Misc::Utf8String;

struct KeyPair {
  SecretSeed seed;
  PublicKey key;
  // A fresh key pair per object, so the fixture's publisher and stranger hold different keys; a
  // failed Generate is recorded but does not stop the case.
  KeyPair() { EXPECT_TRUE(Ed25519::Generate(&seed, &key)); }
};

DiRavorBlock Block(char operation, const std::string& oldDigest, const std::string& content) {
  DiRavorBlock block;
  block.header.operation = uint8_t(operation);
  block.header.compression = kCompressionNone;
  // Copies exactly kDigestSize bytes, so `oldDigest` must be at least that long; the callers pass
  // kNoFile or a Digest result. The new digest and size come from `content`, with compression off.
  std::memcpy(block.header.oldDigest, oldDigest.data(), kDigestSize);
  const std::string newDigest = Digest(content);
  std::memcpy(block.header.newDigest, newDigest.data(), kDigestSize);
  block.header.newSize = uint32_t(content.size());
  block.data = content;
  return block;
}

// Frames of the chunks after the magic: where each starts and its payload length.
struct Frame {
  size_t start;
  uint32_t length;
};
std::vector<Frame> Frames(const std::string& bytes) {
  std::vector<Frame> frames;
  // Each chunk is a header of kChunkHeaderSize bytes opening with its big-endian payload length,
  // then the payload, then kChecksumSize checksum bytes; the walk stops when another header no
  // longer fits, and a frame's length is not checked against the end.
  for (size_t at = kMagicSize; at + kChunkHeaderSize <= bytes.size();) {
    const uint32_t length = LoadBe32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    frames.push_back({at, length});
    at += kChunkHeaderSize + length + kChecksumSize;
  }
  return frames;
}

// Flips one byte; when it lies under a chunk's checksum, mends the checksum,
// as someone who wants the change to pass would.
std::string FlipAndMend(std::string bytes, size_t offset) {
  bytes[offset] = char(bytes[offset] ^ 0x20);
  // Frames are read from the already flipped bytes, so a flip in a length field moves every later
  // frame.
  for (const Frame& frame : Frames(bytes)) {
    const size_t covered = frame.start + 4;
    const size_t checksumAt = covered + 4 + frame.length;
    // Only a flip in the 4 bytes after the length or in the payload gets mended, the CRC covering
    // those 4 + length bytes. For a frame at 100 with length 10, offsets 104 to 117 get a new CRC
    // written at 118; a flip in the length or the checksum itself stays broken.
    if (offset < covered || offset >= checksumAt || checksumAt + 4 > bytes.size()) continue;
    const uint32_t crc = Dorn::Crypt::Crc32(bytes.data() + covered, 4 + frame.length).GetValue();
    StoreBe32(reinterpret_cast<uint8_t*>(bytes.data() + checksumAt), crc);
  }
  return bytes;
}

// Rewrites the patch in the store when the apply pass opens it: the moment
// between the check and the use. Only the applier's own opens count: the
// check pass's look-ahead opens the patch on a thread of its own. With
// `afterBytes`, the rewrite waits until the apply pass has read that many
// bytes of the patch, on whatever thread reads them: the use is under way.
class RewriteOnSecondOpen : public Platform::FileSystemWrapper {
 public:
  RewriteOnSecondOpen(Platform::FileSystem& target, std::string path, std::function<void()> rewrite,
                      uint64_t afterBytes = 0)
      : FileSystemWrapper(target),
        path_(std::move(path)),
        rewrite_(std::move(rewrite)),
        afterBytes_(afterBytes) {}
  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override {
    // Counts only opens of this path from the thread that built the wrapper; the counter moves
    // only when both hold, and the second such open is the apply pass.
    const bool second = path_ == path && std::this_thread::get_id() == applier_ && ++opens_ == 2;
    // Rewriting before the real open makes the apply pass open the changed file, including one
    // renamed over the path.
    if (second && afterBytes_ == 0) rewrite_();
    const int result = FileSystemWrapper::Open(path, flags, handle);
    if (second && result == 0) {
      std::lock_guard lock(mutex_);
      // Kept under the mutex because Read runs on whatever thread reads the patch.
      applying_ = *handle;
    }
    return result;
  }
  int Read(Platform::FileHandle handle, void* buffer, size_t count, size_t* done) override {
    const int result = FileSystemWrapper::Read(handle, buffer, count, done);
    std::lock_guard lock(mutex_);
    // read_ < afterBytes_ makes the rewrite happen once: the read that carries the running total
    // to afterBytes_ or beyond triggers it, and later reads only pass through.
    if (result == 0 && afterBytes_ > 0 && handle == applying_ && read_ < afterBytes_ &&
        (read_ += *done) >= afterBytes_) {
      rewrite_();
    }
    return result;
  }

 private:
  std::string path_;
  std::function<void()> rewrite_;
  const uint64_t afterBytes_;
  // The thread that builds the wrapper; the tests build it on the thread that calls Apply.
  const std::thread::id applier_ = std::this_thread::get_id();
  int opens_ = 0;
  std::mutex mutex_;
  Platform::FileHandle applying_ = Platform::kInvalidFileHandle;
  uint64_t read_ = 0;
};

// Public: the cases below are functions of the fixture.
class SignatureGateTest : public ::testing::Test {
 public:
  void SetUp() override {
    // keep.txt is never named by the patch, so any change to it shows up in the snapshot.
    WriteFile(install / "a.txt", kOldA);
    WriteFile(install / "keep.txt", "untouched");
    before = Snapshot(install);
  }

  // Modifies a.txt, adds b.txt and a folder.
  void WritePatch(const fs::path& path) {
    DiRavorWriter writer;
    ASSERT_TRUE(writer.Open(Utf8String(path.string())));
    FileHeaderV2 header{};
    header.version = 2;
    header.entryCount = 2;
    ASSERT_TRUE(writer.Magic());
    ASSERT_TRUE(writer.FileHeader(header));
    ASSERT_TRUE(writer.Entry(Utf8String("a.txt"), {Block('M', Digest(kOldA), kNewA)}));
    ASSERT_TRUE(writer.Entry(Utf8String("b.txt"), {Block('A', kNoFile, kNewB)}));
    ASSERT_TRUE(writer.AddDirectory(Utf8String("folder")));
    ASSERT_TRUE(writer.Close());
  }

  void Sign(const fs::path& path, const KeyPair& pair) {
    std::string failure;
    ASSERT_TRUE(SignPatchFile(Utf8String(path.string()), pair.seed, pair.key, &failure)) << failure;
  }

  std::string SignedPatchBytes(const KeyPair& pair) {
    WritePatch(patch);
    Sign(patch, pair);
    // The signed file, signature chunk included, serves as the starting point for the byte-level
    // changes below.
    return ReadBytes(patch.string());
  }

  bool Apply(std::vector<int>* codes = nullptr) {
    DiRavorApply applier(Utf8String(patch.string()), Utf8String(install.string()), -1, -1);
    ::testing::internal::CaptureStdout();
    // Stdout of the run is captured and dropped; the error codes recorded during it are returned
    // through `codes`.
    const bool result = applier.Run(1, nullptr);
    ::testing::internal::GetCapturedStdout();
    if (codes != nullptr) *codes = Errors();
    return result;
  }

  bool Applied() const {
    return ReadFile(install / "a.txt") == kNewA && ReadFile(install / "b.txt") == kNewB &&
           fs::is_directory(install / "folder");
  }

  static TrustedKeys Keys(std::initializer_list<const KeyPair*> pairs) {
    TrustedKeys keys;
    // Each case installs the returned set with ScopedTrustedKeys.
    for (const KeyPair* pair : pairs) keys.Add(pair->key);
    return keys;
  }

  static bool Holds(const std::vector<int>& codes, int code) {
    // Other codes may be recorded alongside, so presence is enough.
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }

  // kNewA is longer than kOldA, so the modify block also changes the file's size.
  const std::string kOldA = "old a", kNewA = "new a, longer", kNewB = "brand new b";
  Platform::TemporaryDirectory temp;
  fs::path install = fs::path(temp.GetPath()) / "install";
  fs::path patch = fs::path(temp.GetPath()) / "v1.patch";
  std::map<std::string, std::string> before;
  KeyPair publisher, stranger;
};

TEST_F(SignatureGateTest, WithoutTrustedKeysSignedAndUnsignedPatchesApplyAsEver) {
  // No ScopedTrustedKeys is in effect here. Each round restores a.txt and removes b.txt, because
  // the previous round applied the patch.
  for (const bool sign : {false, true}) {
    SCOPED_TRACE(sign ? "signed" : "unsigned");
    WriteFile(install / "a.txt", kOldA);
    fs::remove(install / "b.txt");
    WritePatch(patch);
    if (sign) Sign(patch, publisher);
    ASSERT_TRUE(Apply());
    EXPECT_TRUE(Applied());
  }
}

TEST_F(SignatureGateTest, APatchSignedByATrustedKeyApplies) {
  SignedPatchBytes(publisher);
  // Only the key that signed is trusted.
  ScopedTrustedKeys trusted(Keys({&publisher}));
  std::vector<int> codes;
  ASSERT_TRUE(Apply(&codes)) << ::testing::PrintToString(codes);
  EXPECT_TRUE(Applied());
}

// Each case leaves the store holding some patch and expects it refused with a
// code before anything of the install changes.
struct RefusalCase {
  const char* name;
  std::function<void(SignatureGateTest&)> prepare;
  int code;
};

TEST_F(SignatureGateTest, RefusedPatchesLeaveTheInstallUnchanged) {
  // A header or payload flip with a mended checksum passes the chunk checks, so only the signature
  // catches it. A flip in the key id makes the signature name a key that is not trusted, hence
  // kSignerUnknown. A well-formed chunk after the signature chunk is refused as unsigned, the
  // signature no longer being the last chunk.
  const std::vector<RefusalCase> cases = {
      {"unsigned", [](SignatureGateTest& t) { t.WritePatch(t.patch); },
       Dorn::Error::kPatchUnsigned},
      {"signed_by_a_stranger",
       [](SignatureGateTest& t) { WriteBytes(t.patch.string(), t.SignedPatchBytes(t.stranger)); },
       Dorn::Error::kSignerUnknown},
      {"header_byte_flipped",
       [](SignatureGateTest& t) {
         const std::string bytes = t.SignedPatchBytes(t.publisher);
         // The FHDR's trailing field, checksum mended.
         WriteBytes(t.patch.string(), FlipAndMend(bytes, kMagicSize + kChunkHeaderSize + 19));
       },
       Dorn::Error::kSignatureInvalid},
      {"payload_byte_flipped",
       [](SignatureGateTest& t) {
         const std::string bytes = t.SignedPatchBytes(t.publisher);
         const size_t at = bytes.find(t.kNewB);
         WriteBytes(t.patch.string(), FlipAndMend(bytes, at + 3));
       },
       Dorn::Error::kSignatureInvalid},
      {"signature_byte_flipped",
       [](SignatureGateTest& t) {
         const std::string bytes = t.SignedPatchBytes(t.publisher);
         WriteBytes(t.patch.string(), FlipAndMend(bytes, bytes.size() - 10));
       },
       Dorn::Error::kSignatureInvalid},
      {"key_id_flipped",
       [](SignatureGateTest& t) {
         const std::string bytes = t.SignedPatchBytes(t.publisher);
         WriteBytes(t.patch.string(), FlipAndMend(bytes, bytes.size() - kSignatureChunkSize + 9));
       },
       Dorn::Error::kSignerUnknown},
      {"chunk_appended_after_the_signature",
       [](SignatureGateTest& t) {
         std::string bytes = t.SignedPatchBytes(t.publisher);
         const std::string payload = "later";
         // An eight-byte header of big-endian payload length then tag; the payload and a correct
         // checksum follow, so the chunk itself is well formed.
         std::string chunk(8, '\0');
         StoreBe32(reinterpret_cast<uint8_t*>(chunk.data()), uint32_t(payload.size()));
         StoreBe32(reinterpret_cast<uint8_t*>(chunk.data() + 4), MakeTag("XTRA"));
         chunk += payload + std::string(4, '\0');
         StoreBe32(reinterpret_cast<uint8_t*>(chunk.data() + chunk.size() - 4),
                   DiRavorWriter::ChunkChecksum(MakeTag("XTRA"), payload));
         WriteBytes(t.patch.string(), bytes + chunk);
       },
       Dorn::Error::kPatchUnsigned},
  };
  ScopedTrustedKeys trusted(Keys({&publisher}));
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each prepare overwrites the patch file, so no case depends on the one before it.
    c.prepare(*this);
    std::vector<int> codes;
    EXPECT_FALSE(Apply(&codes));
    EXPECT_TRUE(Holds(codes, c.code)) << ::testing::PrintToString(codes);
    EXPECT_EQ(before, Snapshot(install));
  }
}

TEST_F(SignatureGateTest, AFlippedByteAnywhereIsRefused) {
  const std::string bytes = SignedPatchBytes(publisher);
  ScopedTrustedKeys trusted(Keys({&publisher}));
  // Every offset, magic, length fields and checksums included; with checksums mended, the refusal
  // has to come from parsing or from the signature.
  for (size_t offset = 0; offset < bytes.size(); ++offset) {
    SCOPED_TRACE(offset);
    WriteBytes(patch.string(), FlipAndMend(bytes, offset));
    EXPECT_FALSE(Apply());
    // ASSERT ends the loop at the first changed install, since later offsets would otherwise be
    // compared against a changed tree.
    ASSERT_EQ(before, Snapshot(install));
  }
}

TEST_F(SignatureGateTest, AStoreCopyChangedBetweenCheckAndApplyIsNotApplied) {
  struct Case {
    const char* name;
    std::function<void(SignatureGateTest&)> rewrite;
  };
  // Each rewrite runs at the apply pass's open, after the check pass has accepted the original.
  const std::vector<Case> cases = {
      // Rewritten in place with other content (the signature is not looked at again).
      {"rewritten",
       [](SignatureGateTest& t) {
         std::string bytes = ReadBytes(t.patch.string());
         const size_t at = bytes.find(t.kNewB);
         WriteBytes(t.patch.string(), FlipAndMend(bytes, at));
       }},
      // Another file renamed over it.
      {"swapped",
       [](SignatureGateTest& t) {
         const fs::path other = fs::path(t.temp.GetPath()) / "other.patch";
         // Same bytes plus a tail, so the renamed file is longer than the checked one.
         WriteBytes(other.string(), ReadBytes(t.patch.string()) + "tail");
         fs::rename(other, t.patch);
       }},
      {"cut_short",
       [](SignatureGateTest& t) {
         // Drops the trailing kSignatureChunkSize bytes, so the file ends before where the checked
         // patch ended.
         fs::resize_file(t.patch, fs::file_size(t.patch) - kSignatureChunkSize);
       }},
  };
  ScopedTrustedKeys trusted(Keys({&publisher}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedPatchBytes(publisher);
    // Built on this thread, the one Apply runs on, so the applier's own opens are the ones
    // counted.
    RewriteOnSecondOpen store(Platform::GetFileSystem(), patch.string(), [&] { c.rewrite(*this); });
    Platform::ScopedFileSystem scoped(store);
    std::vector<int> codes;
    EXPECT_FALSE(Apply(&codes));
    EXPECT_TRUE(Holds(codes, Dorn::Error::kPatchChanged)) << ::testing::PrintToString(codes);
    EXPECT_EQ(before, Snapshot(install));
  }
}

// A patch of many segments, more than the check pass's hashing ring holds:
// each segment is hashed and tagged in its place, so a change in a late one
// is caught in either pass.
TEST_F(SignatureGateTest, APatchOfManySegmentsIsGuardedInEachOfThem) {
  std::mt19937 rng(18);
  // Random bytes longer than nine segments, so the file data alone spreads over ten segments of
  // the patch.
  std::string large(9 * DiRavorFile::kReadAheadSize + 77, '\0');
  for (char& c : large) c = char(rng());
  const auto writeLarge = [&] {
    DiRavorWriter writer;
    ASSERT_TRUE(writer.Open(Utf8String(patch.string())));
    FileHeaderV2 header{};
    header.version = 2;
    header.entryCount = 1;
    ASSERT_TRUE(writer.Magic());
    ASSERT_TRUE(writer.FileHeader(header));
    ASSERT_TRUE(writer.Entry(Utf8String("large.bin"), {Block('A', kNoFile, large)}));
    ASSERT_TRUE(writer.Close());
    Sign(patch, publisher);
  };
  // Inside the seventh segment, in the file's data.
  const size_t late = 7 * DiRavorFile::kReadAheadSize + 1000;
  struct Case {
    const char* name;
    bool flipInStore;  // before the update
    bool flipBetween;  // between the check and the apply pass
    bool flipDuring;   // once the apply pass has read two segments
    int code;          // 0: applies
  };
  const std::vector<Case> cases = {
      {"intact", false, false, false, 0},
      {"flipped_in_the_store", true, false, false, Dorn::Error::kSignatureInvalid},
      {"flipped_between_the_passes", false, true, false, Dorn::Error::kPatchChanged},
      {"flipped_during_the_apply_pass", false, false, true, Dorn::Error::kPatchChanged},
  };
  ScopedTrustedKeys trusted(Keys({&publisher}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no large.bin, so the intact case has to create it.
    fs::remove(install / "large.bin");
    writeLarge();
    const std::string signedBytes = ReadBytes(patch.string());
    // The flip offset must fall inside the patch, not past its end.
    ASSERT_GT(signedBytes.size(), late);
    // Flipped before the update, checksum mended: the check pass sees a bad signature.
    if (c.flipInStore) WriteBytes(patch.string(), FlipAndMend(signedBytes, late));
    RewriteOnSecondOpen store(
        Platform::GetFileSystem(), patch.string(),
        [&] {
          // The intact and in-store cases keep the wrapper in place but give it nothing to do.
          if (c.flipBetween || c.flipDuring) {
            WriteBytes(patch.string(), FlipAndMend(signedBytes, late));
          }
        },
        c.flipDuring ? 2 * DiRavorFile::kReadAheadSize : 0);
    Platform::ScopedFileSystem scoped(store);
    std::vector<int> codes;
    if (c.code == 0) {
      ASSERT_TRUE(Apply(&codes)) << ::testing::PrintToString(codes);
      EXPECT_EQ(ReadFile(install / "large.bin"), large);
      continue;
    }
    EXPECT_FALSE(Apply(&codes));
    EXPECT_TRUE(Holds(codes, c.code)) << ::testing::PrintToString(codes);
    EXPECT_EQ(before, Snapshot(install));
  }
}

TEST_F(SignatureGateTest, TwoTrustedKeysLetEitherSignDuringARotation) {
  KeyPair next;
  // Both keys are trusted at once; each signs in turn and both patches apply.
  ScopedTrustedKeys trusted(Keys({&publisher, &next}));
  for (const KeyPair* signer : {&publisher, &next}) {
    WriteFile(install / "a.txt", kOldA);
    fs::remove(install / "b.txt");
    SignedPatchBytes(*signer);
    std::vector<int> codes;
    ASSERT_TRUE(Apply(&codes)) << ::testing::PrintToString(codes);
    EXPECT_TRUE(Applied());
  }
  WriteFile(install / "a.txt", kOldA);
  fs::remove(install / "b.txt");
  fs::remove(install / "folder");
  // A fresh snapshot taken after the reset, folder included, is the reference for the stranger's
  // refusal.
  const auto reset = Snapshot(install);
  SignedPatchBytes(stranger);
  EXPECT_FALSE(Apply());
  EXPECT_EQ(reset, Snapshot(install));
}

TEST_F(SignatureGateTest, AnUnreadableKeySetRefusesEveryPatch) {
  TrustedKeys broken;
  // A set marked unusable refuses even the publisher's correctly signed patch; only that some code
  // was recorded is checked, not which.
  broken.MarkUnusable();
  ScopedTrustedKeys trusted(broken);
  SignedPatchBytes(publisher);
  std::vector<int> codes;
  EXPECT_FALSE(Apply(&codes));
  EXPECT_EQ(before, Snapshot(install));
  EXPECT_FALSE(codes.empty());
}

}  // namespace
}  // namespace Component::Patch::DiRavor
