// The diravor program's signing commands: keygen, sign, verify with trusted
// keys, and what info tells of a signature.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <aclapi.h>
#endif

#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "foundation/error/error_codes.h"

namespace Component::Patch::DiRavor {
namespace {

namespace fs = std::filesystem;

// Whether no one but the file's owner may open it: mode 0600 on POSIX; on
// Windows an access list that lets in the owner and otherwise only the system.
bool OnlyTheOwnerMayOpen(const std::string& path) {
#ifdef _WIN32
  // Windows: reads the owner and the access list, then checks every allow entry.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL list = nullptr;
  // If the security information cannot be read, the file counts as not owner-only.
  if (GetNamedSecurityInfoW(fs::path(path).wstring().c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // Two identities besides the owner are accepted in allow entries: the owner-rights identity and
  // the local system account.
  SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY system = SECURITY_NT_AUTHORITY;
  PSID ownerRights = nullptr;
  PSID localSystem = nullptr;
  // A null list would let everyone in.
  bool only = list != nullptr &&
              AllocateAndInitializeSid(&creator, 1, SECURITY_CREATOR_OWNER_RIGHTS_RID, 0, 0, 0, 0,
                                       0, 0, 0, &ownerRights) &&
              AllocateAndInitializeSid(&system, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &localSystem);
  bool ownerIn = false;
  // The loop stops at the first failure. Entries other than allow entries are passed over, and
  // each allow entry must be for the owner, owner rights or the system.
  for (DWORD i = 0; only && i < list->AceCount; ++i) {
    void* entry = nullptr;
    only = GetAce(list, i, &entry);
    if (!only || static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    const bool forOwner = EqualSid(sid, owner) || EqualSid(sid, ownerRights);
    ownerIn = ownerIn || forOwner;
    only = forOwner || EqualSid(sid, localSystem);
  }
  if (ownerRights != nullptr) FreeSid(ownerRights);
  if (localSystem != nullptr) FreeSid(localSystem);
  LocalFree(descriptor);
  // The owner must also appear in at least one allow entry; a list that lets in only the system
  // fails.
  return only && ownerIn;
#else
  struct stat info {};
  // The permission bits must be exactly 0600, so 0640 or 0400 fail.
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
#endif
}

// SetUp writes a small unsigned patch, a file header and one added folder, for the signing tests
// to sign and verify.
class SigningToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiRavorWriter writer;
    ASSERT_TRUE(writer.Open(patch_));
    ASSERT_TRUE(writer.Magic());
    ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(2, 0)));
    ASSERT_TRUE(writer.AddDirectory("maps"));
    ASSERT_TRUE(writer.Close());
  }

  // Standard output and standard error together.
  std::string Run(const std::string& arguments, int* status) {
    return Testing::RunCommand(std::string(HALCYON_BIN_DIR) + "/diravor " + arguments + " 2>&1",
                               status);
  }

  // Makes a pair and returns its key id.
  std::string Keygen(const std::string& name) {
    int status = -1;
    const std::string out =
        Run("keygen " + Path(name + ".secret") + " " + Path(name + ".pub"), &status);
    EXPECT_EQ(status, 0) << out;
    // An rfind starting at 0 that returns 0 means the output begins with "key id ".
    EXPECT_EQ(out.rfind("key id ", 0), 0u) << out;
    // Skips the 7 characters of "key id " and takes 16 characters as the id, which assumes
    // KeyIdText gives 16 characters.
    return out.substr(7, 16);
  }

  std::string Path(const std::string& name) const { return dir_.Join(name); }

  Platform::TemporaryDirectory dir_;
  const std::string patch_ = dir_.Join("v1.patch");
};

TEST_F(SigningToolTest, KeygenMakesAPrivateSecretAndNeverReplacesAnything) {
  const std::string id = Keygen("a");
  EXPECT_TRUE(OnlyTheOwnerMayOpen(Path("a.secret")));
  EXPECT_FALSE(OnlyTheOwnerMayOpen(Path("a.pub")));
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(stat(Path("a.pub").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & 0044, 0u);
#endif
  const std::string secret = Testing::ReadBytes(Path("a.secret"));

  int status = -1;
  // The secret's name is taken, so keygen fails, leaves the secret byte for byte as it was, and
  // creates no other.pub.
  Run("keygen " + Path("a.secret") + " " + Path("other.pub"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Testing::ReadBytes(Path("a.secret")), secret);
  EXPECT_FALSE(fs::exists(Path("other.pub")));

#ifndef _WIN32
  // A link at the secret's name is not followed (Windows links need a privilege).
  fs::create_symlink(Path("elsewhere"), Path("link.secret"));
  // The link points at a file that does not exist; keygen must fail without creating it through
  // the link.
  Run("keygen " + Path("link.secret") + " " + Path("link.pub"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(Path("elsewhere")));
#endif
  // Nor is a public file left behind with no secret beside it.
  Run("keygen " + Path("b.secret") + " " + Path("a.pub"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(Path("b.secret")));
}

TEST_F(SigningToolTest, SignVerifyAndInfoAgreeOnTheKey) {
  const std::string id = Keygen("publisher");
  Keygen("stranger");
  int status = -1;
  std::string out = Run("verify " + patch_ + " --trusted-key " + Path("publisher.pub"), &status);
  EXPECT_EQ(status, 1);
  // An unsigned patch with a trusted key gives one code line with no path, so this code is outside
  // IsAboutThePatch's set.
  EXPECT_EQ(out, Dorn::Error::DescribeErrorCode(20720) + "\n");

  out = Run("sign " + patch_ + " --key " + Path("publisher.secret"), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, patch_ + ": signed by key " + id + "\n");

  out = Run("verify " + patch_ + " --trusted-key " + Path("publisher.pub"), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, patch_ + ": ok, signed by trusted key " + id + "\n");
  // With several trusted keys, any one of them signing is enough, whatever their order.
  out = Run("verify " + patch_ + " --trusted-key " + Path("stranger.pub") + " --trusted-key " +
                Path("publisher.pub"),
            &status);
  EXPECT_EQ(status, 0) << out;
  // Only an untrusted key gives a different refusal code from the unsigned case.
  out = Run("verify " + patch_ + " --trusted-key " + Path("stranger.pub"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, Dorn::Error::DescribeErrorCode(20721) + "\n");

  // Tools that do not look at signatures pass over the chunk, checksum verified.
  out = Run("verify " + patch_, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, patch_ + ": ok, signed by key " + id + " (not checked)\n");
  out = Run("info " + patch_, &status);
  EXPECT_EQ(status, 0) << out;
  // The SIGN chunk is listed like any other, and info reports the signer without checking it.
  EXPECT_NE(out.find("SIGN length 72 checksum ok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("signature: key " + id + " (not checked)\n"), std::string::npos) << out;

  // Signed once is signed: a second signature would not cover the first.
  out = Run("sign " + patch_ + " --key " + Path("stranger.secret"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("signed already (key " + id + ")"), std::string::npos) << out;
}

// create --sign: one command makes a patch the updater accepts; a key that
// cannot be read fails before anything is written.
TEST_F(SigningToolTest, CreateSignsWhatItBuilds) {
  const std::string id = Keygen("publisher");
  fs::create_directories(Path("new/maps"));
  Testing::WriteBytes(Path("new/maps/field.dat"), "grass");
  const std::string signedPatch = Path("signed.patch");
  int status = -1;
  std::string out = Run(
      "create " + Path("new") + " " + signedPatch + " --sign " + Path("publisher.secret"), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(signedPatch + ": signed by key " + id + "\n"), std::string::npos) << out;
  out = Run("verify " + signedPatch + " --trusted-key " + Path("publisher.pub"), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, signedPatch + ": ok, signed by trusted key " + id + "\n");

  Testing::WriteBytes(Path("bad.secret"), "ed25519-secret 1234\n");
  // A malformed key file, a missing file and a folder each fail with status 1, are named after
  // "diravor create: ", and leave no output patch.
  for (const std::string& key : {Path("bad.secret"), Path("missing.secret"), Path("new")}) {
    SCOPED_TRACE(key);
    const std::string refused = Path("refused.patch");
    out = Run("create " + Path("new") + " " + refused + " --sign " + key, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("diravor create: " + key + " "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(refused));
  }
  // --sign with no file after it is a usage error, exit 2.
  Run("create " + Path("new") + " " + Path("x.patch") + " --sign", &status);
  EXPECT_EQ(status, 2);
}

TEST_F(SigningToolTest, BadInputGetsAClearErrorOrUsage) {
  int status = -1;
  // Each case is malformed arguments, exit 2: too few, equal file names, a missing --key value, or
  // --trusted-key with no file.
  for (const char* arguments : {"keygen onlyone", "keygen same same", "sign p", "sign p --key",
                                "verify --trusted-key", "apply p i --trusted-key"}) {
    Run(arguments, &status);
    EXPECT_EQ(status, 2) << arguments;
  }
  Testing::WriteBytes(Path("bad.secret"), "ed25519-secret 1234\n");
  // A readable file in the wrong form fails with status 1, not with usage.
  const std::string out = Run("sign " + patch_ + " --key " + Path("bad.secret"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("is no secret key"), std::string::npos) << out;
}

}  // namespace
}  // namespace Component::Patch::DiRavor
