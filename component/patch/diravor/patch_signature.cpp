/*
 * Signs patches and checks their signatures with Ed25519, and reads and writes the text key files.
 * A scanner is attached to DiRavorReader as its segment observer. It hashes every byte except a
 * trailing window the size of a signature chunk, then decides at Finish whether that window is a
 * valid signature chunk. SignPatchFile and CheckSignature both build the signed message from the
 * scanner's covered length and digest, so a signature made by one is checked over the same bytes
 * by the other. One process-wide TrustedKeys set, swapped by Install or ScopedTrustedKeys, holds
 * the keys that checks are made against.
 */
#include "component/patch/diravor/patch_signature.h"

#include <algorithm>
#include <cstring>

#include "component/patch/diravor/diravor_reader.h"
#include "component/patch/diravor/diravor_writer.h"
#include "platform/file_system.h"

namespace Component::Patch::DiRavor {
namespace {

using Dorn::Crypt::Ed25519;
using Dorn::Crypt::Sha256;
using Dorn::Misc::Utf8String;

// Tells what is signed apart from anything else the same key might sign.
constexpr char kMessageContext[] = "DiRavor patch signature 1";
// Each key line has to start with one of these prefixes, and the hex digits follow directly.
constexpr char kPublicPrefix[] = "ed25519 ";
constexpr char kSecretPrefix[] = "ed25519-secret ";
// Key files are a few lines; anything larger is not one.
constexpr size_t kKeyFileLimit = 64u << 10;

// High nibble first, lowercase; the byte 0x3A gives "3a".
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The text must be exactly two digits per byte, in either letter case. Any other length or
// character returns false, though the bytes before it may already have been written.
bool ParseHex(const std::string& text, uint8_t* bytes, size_t size) {
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    int value = 0;
    for (char c : {text[2 * i], text[2 * i + 1]}) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    bytes[i] = uint8_t(value);
  }
  return true;
}

// Strips spaces, tabs and carriage returns at both ends. A string made only of those becomes
// empty.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole content of a small regular file.
bool ReadSmallFile(const Utf8String& path, std::string* content, std::string* failure) {
  Platform::FileSystem& fs = Platform::GetFileSystem();
  const std::string name = path.ToStdString();
  Platform::FileStatus status;
  // The type and size are checked before opening, so a FIFO is never opened.
  if (fs.GetStatus(name.c_str(), &status) != 0) {
    *failure = "cannot be found";
    return false;
  }
  // A FIFO or device would block or never end.
  if (!status.isRegular || status.size > kKeyFileLimit) {
    *failure = "is no key file";
    return false;
  }
  Platform::FileHandle handle = Platform::kInvalidFileHandle;
  if (fs.Open(name.c_str(), Platform::kOpenRead, &handle) != 0) {
    *failure = "cannot be opened";
    return false;
  }
  content->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    size_t done = 0;
    if (fs.Read(handle, buffer, sizeof buffer, &done) != 0) {
      ok = false;
      break;
    }
    if (done == 0) break;
    content->append(buffer, done);
    // The limit is checked again while reading, because the file may have grown since the status
    // check.
    if (content->size() > kKeyFileLimit) {
      ok = false;
      break;
    }
  }
  fs.Close(handle);
  if (!ok) *failure = "cannot be read";
  return ok;
}

// Creates `path` fresh (nothing may sit at the name, a link neither) and
// writes `content` to the disk.
bool WriteFreshFile(const Utf8String& path, const std::string& content, bool ownerOnly,
                    std::string* failure) {
  Platform::FileSystem& fs = Platform::GetFileSystem();
  const std::string name = path.ToStdString();
  // With exclusive creation, Open fails when anything already exists at the name. kErrorExists
  // selects the "exists already" message.
  unsigned flags = Platform::kOpenWrite | Platform::kOpenCreate | Platform::kOpenExclusive;
  if (ownerOnly) flags |= Platform::kOpenOwnerOnly;
  Platform::FileHandle handle = Platform::kInvalidFileHandle;
  const int error = fs.Open(name.c_str(), flags, &handle);
  if (error != 0) {
    *failure =
        error == Platform::kErrorExists ? name + " exists already" : name + " cannot be created";
    return false;
  }
  size_t done = 0;
  // The write counts only if every byte was written and synced. On any failure, including a failed
  // Close, the partly written file is unlinked.
  const bool ok = fs.Write(handle, content.data(), content.size(), &done) == 0 &&
                  done == content.size() && fs.Sync(handle) == 0;
  if (fs.Close(handle) != 0 || !ok) {
    *failure = name + " cannot be written";
    fs.Unlink(name.c_str());
    return false;
  }
  return true;
}

// Splits on '\n' and trims each line. Because the loop runs while start <= size, "a\n" gives {"a",
// ""} and an empty content gives one empty line.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(Trim(content.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// The id is the first id.size() bytes of the key's SHA-256 digest.
KeyId KeyIdOf(const PublicKey& key) {
  Sha256 hash;
  hash.Update(key.data(), key.size());
  const Sha256::Digest digest = hash.Finish();
  KeyId id;
  std::copy_n(digest.begin(), id.size(), id.begin());
  return id;
}

std::string KeyIdText(const KeyId& id) { return Hex(id.data(), id.size()); }

// The message is the context string followed by the id, the big-endian 64-bit length and the
// digest. sizeof counts the context's terminating NUL, so that byte is signed too.
std::string SignedMessage(const KeyId& id, uint64_t length, const Sha256::Digest& digest) {
  uint8_t lengthBytes[8];
  StoreBe64(lengthBytes, length);
  std::string message(kMessageContext, sizeof kMessageContext);
  message.append(reinterpret_cast<const char*>(id.data()), id.size());
  message.append(reinterpret_cast<const char*>(lengthBytes), sizeof lengthBytes);
  message.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return message;
}

// The chunk is laid out as payload length (big-endian 32-bit), tag, payload (key id then
// signature), and then a checksum over the tag and the payload.
std::string EncodeSignatureChunk(const KeyId& id, const Signature& signature) {
  std::string payload(reinterpret_cast<const char*>(id.data()), id.size());
  payload.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  uint8_t word[4];
  StoreBe32(word, uint32_t(payload.size()));
  std::string chunk(reinterpret_cast<const char*>(word), 4);
  StoreBe32(word, kTagSignature);
  chunk.append(reinterpret_cast<const char*>(word), 4);
  chunk += payload;
  StoreBe32(word, DiRavorWriter::ChunkChecksum(kTagSignature, payload));
  chunk.append(reinterpret_cast<const char*>(word), 4);
  return chunk;
}

namespace {
// A function-local static gives one set for the whole process, created on first use.
TrustedKeys& InstalledKeys() {
  static TrustedKeys keys;
  return keys;
}
}  // namespace

const TrustedKeys& TrustedKeys::Installed() { return InstalledKeys(); }

void TrustedKeys::Install(const TrustedKeys& keys) { InstalledKeys() = keys; }

// The current set is copied first, and the destructor installs that copy again, so nested scopes
// unwind in reverse order.
ScopedTrustedKeys::ScopedTrustedKeys(const TrustedKeys& keys)
    : previous_(TrustedKeys::Installed()) {
  TrustedKeys::Install(keys);
}

ScopedTrustedKeys::~ScopedTrustedKeys() { TrustedKeys::Install(previous_); }

bool TrustedKeys::Add(const PublicKey& key) {
  // A linear search rejects a key that is already present.
  if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return false;
  keys_.push_back(key);
  return true;
}

const PublicKey* TrustedKeys::Find(const KeyId& id) const {
  for (const PublicKey& key : keys_) {
    // The id of each key is recomputed on every lookup, which costs one SHA-256 per stored key.
    if (KeyIdOf(key) == id) return &key;
  }
  return nullptr;
}

bool ReadPublicKeyFile(const Utf8String& path, TrustedKeys* keys, std::string* failure) {
  std::string content;
  if (!ReadSmallFile(path, &content, failure)) return false;
  int lineNumber = 0;
  bool any = false;
  // lineNumber counts every line, skipped ones included, so the message points at the line in the
  // file. Keys parsed before a bad line stay in `keys`.
  for (const std::string& line : Lines(content)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    PublicKey key;
    // rfind(prefix, 0) == 0 is a starts-with test.
    if (line.rfind(kPublicPrefix, 0) != 0 ||
        !ParseHex(Trim(line.substr(sizeof kPublicPrefix - 1)), key.data(), key.size())) {
      *failure = "line " + std::to_string(lineNumber) + " is no public key";
      return false;
    }
    // A duplicate is ignored by Add but still counts toward `any`.
    keys->Add(key);
    any = true;
  }
  if (!any) *failure = "holds no key";
  return any;
}

bool ReadSecretKeyFile(const Utf8String& path, SecretSeed* seed, PublicKey* key,
                       std::string* failure) {
  std::string content;
  if (!ReadSmallFile(path, &content, failure)) return false;
  // Only the first line is read, and anything after it is ignored.
  const std::string line = Trim(content.substr(0, content.find('\n')));
  if (line.rfind(kSecretPrefix, 0) != 0 ||
      !ParseHex(Trim(line.substr(sizeof kSecretPrefix - 1)), seed->data(), seed->size())) {
    *failure = "is no secret key";
    return false;
  }
  if (!Ed25519::DerivePublicKey(*seed, key)) {
    *failure = "holds an unusable key";
    return false;
  }
  return true;
}

bool WriteKeyPair(const Utf8String& secretPath, const Utf8String& publicPath, KeyId* id,
                  std::string* failure) {
  SecretSeed seed;
  PublicKey key;
  if (!Ed25519::Generate(&seed, &key)) {
    *failure = "no key could be made";
    return false;
  }
  *id = KeyIdOf(key);
  const std::string secret = std::string(kSecretPrefix) + Hex(seed.data(), seed.size()) + "\n";
  const std::string pub = "# DiRavor patch signing key " + KeyIdText(*id) + "\n" + kPublicPrefix +
                          Hex(key.data(), key.size()) + "\n";
  // The seed is zeroed once its hex form is built, before the files are written.
  std::fill(seed.begin(), seed.end(), 0);
  // The secret file is created first, owner-only; if the public file then fails, the secret file
  // is removed again.
  if (!WriteFreshFile(secretPath, secret, true, failure)) return false;
  if (!WriteFreshFile(publicPath, pub, false, failure)) {
    // A secret without its public half is of no use.
    Platform::GetFileSystem().Unlink(secretPath.ToStdString().c_str());
    return false;
  }
  return true;
}

bool SignPatchFile(const Utf8String& path, const SecretSeed& seed, const PublicKey& key,
                   std::string* failure) {
  SignatureScanner scanner;
  DiRavorReader reader;
  reader.SetSegmentObserver(&scanner);
  if (!reader.Read(path, nullptr)) {
    *failure = "is no readable patch";
    return false;
  }
  const SignatureScanner::Result read = scanner.Finish();
  // A second chunk would not be covered by the first, so a signed patch is refused.
  if (read.isSigned) {
    *failure = "is signed already (key " + KeyIdText(read.keyId) + ")";
    return false;
  }
  const KeyId id = KeyIdOf(key);
  const std::string message = SignedMessage(id, read.coveredLength, read.coveredDigest);
  Signature signature;
  if (!Ed25519::Sign(seed, key, message.data(), message.size(), &signature)) {
    *failure = "could not be signed";
    return false;
  }
  const std::string chunk = EncodeSignatureChunk(id, signature);
  Platform::FileSystem& fs = Platform::GetFileSystem();
  const std::string name = path.ToStdString();
  Platform::FileHandle handle = Platform::kInvalidFileHandle;
  if (fs.Open(name.c_str(), Platform::kOpenWrite | Platform::kOpenAppend, &handle) != 0) {
    *failure = "cannot be opened for writing";
    return false;
  }
  // The size read is the size signed: a patch that changed meanwhile is left alone.
  uint64_t size = 0;
  size_t done = 0;
  // Before appending, the file's current size must equal the byte count that was hashed and
  // signed.
  const bool ok = fs.GetSize(handle, &size) == 0 && size == read.coveredLength &&
                  fs.Write(handle, chunk.data(), chunk.size(), &done) == 0 &&
                  done == chunk.size() && fs.Sync(handle) == 0;
  if (fs.Close(handle) != 0 || !ok) {
    *failure = "could not take the signature";
    return false;
  }
  return true;
}

// The tail always holds the newest bytes, up to its capacity. With a capacity of 40 holding 36
// bytes, a 10-byte segment gives total 46 and spill 6: the 6 oldest bytes are hashed, the other 30
// move down, and the 10 new bytes follow.
bool SignatureScanner::OnSegment(uint64_t, const unsigned char* data, uint32_t size) {
  // Everything but the newest kSignatureChunkSize bytes goes into the hash.
  if (size >= tail_.size()) {
    // A segment at least as long as the tail pushes out the whole old tail and all but its own
    // last tail-sized bytes.
    hash_.Update(tail_.data(), tailSize_);
    hash_.Update(data, size - tail_.size());
    hashed_ += tailSize_ + size - tail_.size();
    std::memcpy(tail_.data(), data + size - tail_.size(), tail_.size());
    tailSize_ = tail_.size();
    return true;
  }
  const size_t total = tailSize_ + size;
  const size_t spill = total > tail_.size() ? total - tail_.size() : 0;
  hash_.Update(tail_.data(), spill);
  hashed_ += spill;
  std::memmove(tail_.data(), tail_.data() + spill, tailSize_ - spill);
  std::memcpy(tail_.data() + tailSize_ - spill, data, size);
  tailSize_ = total - spill;
  return true;
}

SignatureScanner::Result SignatureScanner::Finish() {
  Result result;
  const unsigned char* chunk = tail_.data();
  // A signature needs a full tail whose length word and tag match a signature chunk and whose
  // checksum then verifies.
  result.isSigned = tailSize_ == tail_.size() && LoadBe32(chunk) == kSignaturePayloadSize &&
                    LoadBe32(chunk + 4) == kTagSignature;
  if (result.isSigned) {
    const std::string payload(reinterpret_cast<const char*>(chunk + kChunkHeaderSize),
                              kSignaturePayloadSize);
    const uint32_t checksum = LoadBe32(chunk + kChunkHeaderSize + kSignaturePayloadSize);
    result.isSigned = checksum == DiRavorWriter::ChunkChecksum(kTagSignature, payload);
  }
  if (result.isSigned) {
    std::memcpy(result.keyId.data(), chunk + kChunkHeaderSize, kKeyIdSize);
    std::memcpy(result.signature.data(), chunk + kChunkHeaderSize + kKeyIdSize, kSignatureSize);
  } else {
    // Without a signature the kept tail is hashed as well, so an unsigned patch is covered in
    // full.
    hash_.Update(tail_.data(), tailSize_);
    hashed_ += tailSize_;
  }
  result.coveredLength = hashed_;
  result.coveredDigest = hash_.Finish();
  // The counters reset so that the next patch can be scanned from the start.
  hashed_ = 0;
  tailSize_ = 0;
  return result;
}

SignatureVerdict CheckSignature(const SignatureScanner::Result& result, const TrustedKeys& keys) {
  // The verdicts come in this order: unsigned, then unknown key id, then a signature that does or
  // does not verify over the rebuilt message.
  if (!result.isSigned) return SignatureVerdict::kUnsigned;
  const PublicKey* key = keys.Find(result.keyId);
  if (key == nullptr) return SignatureVerdict::kUnknownKey;
  const std::string message =
      SignedMessage(result.keyId, result.coveredLength, result.coveredDigest);
  return Ed25519::Verify(*key, message.data(), message.size(), result.signature)
             ? SignatureVerdict::kTrusted
             : SignatureVerdict::kBadSignature;
}

}  // namespace Component::Patch::DiRavor
