#include "foundation/crypt/ed25519.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Dorn::Crypt {
namespace {

// The library's own log lines go to standard error. Its notes are not for
// our users (on Windows its random gatherer advises "diskperf -y" on every
// first use, which would land in the tools' output); warnings and worse still
// show, a continued line as its first line did.
void LogLibraryLine(void*, int level, const char* format, va_list arguments) {
  thread_local bool shown = false;
  if (level != GCRY_LOG_CONT) shown = level >= GCRY_LOG_WARN && level != GCRY_LOG_DEBUG;
  if (shown) std::vfprintf(stderr, format, arguments);
}

// libgcrypt must be told once, before any other call, that the program is
// ready; the secure-memory pool is not needed for keys that live in files.
void EnsureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_set_log_handler(&LogLibraryLine, nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// Owns an S-expression.
class Sexp {
 public:
  Sexp() = default;
  ~Sexp() { gcry_sexp_release(value_); }
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  gcry_sexp_t* Out() { return &value_; }
  gcry_sexp_t Get() const { return value_; }

 private:
  gcry_sexp_t value_ = nullptr;
};

// Copies the data of the token `name` in `list` when it is exactly `size` bytes.
bool ExtractToken(gcry_sexp_t list, const char* name, uint8_t* out, size_t size) {
  Sexp token;
  *token.Out() = gcry_sexp_find_token(list, name, 0);
  if (token.Get() == nullptr) return false;
  size_t length = 0;
  const char* data = gcry_sexp_nth_data(token.Get(), 1, &length);
  if (data == nullptr || length != size) return false;
  std::memcpy(out, data, size);
  return true;
}

bool BuildPrivateKey(const Ed25519::Seed& seed, const Ed25519::PublicKey& publicKey, Sexp* key) {
  return gcry_sexp_build(
             key->Out(), nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
             int(publicKey.size()), publicKey.data(), int(seed.size()), seed.data()) == 0;
}

bool BuildMessage(const void* message, size_t length, Sexp* data) {
  return gcry_sexp_build(data->Out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                         int(length), message) == 0;
}

}  // namespace

bool Ed25519::Generate(Seed* seed, PublicKey* publicKey) {
  EnsureLibrary();
  gcry_randomize(seed->data(), seed->size(), GCRY_VERY_STRONG_RANDOM);
  return DerivePublicKey(*seed, publicKey);
}

bool Ed25519::DerivePublicKey(const Seed& seed, PublicKey* publicKey) {
  EnsureLibrary();
  Sexp key;
  if (gcry_sexp_build(key.Out(), nullptr,
                      "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", int(seed.size()),
                      seed.data()) != 0) {
    return false;
  }
  gcry_ctx_t context = nullptr;
  if (gcry_mpi_ec_new(&context, key.Get(), nullptr) != 0) return false;
  // "q@eddsa" is the public point in the encoding of RFC 8032.
  gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", context, 1);
  gcry_ctx_release(context);
  if (point == nullptr) return false;
  unsigned int bits = 0;
  const void* bytes = gcry_mpi_get_opaque(point, &bits);
  const bool ok = bytes != nullptr && bits == publicKey->size() * 8;
  if (ok) std::memcpy(publicKey->data(), bytes, publicKey->size());
  gcry_mpi_release(point);
  return ok;
}

bool Ed25519::Sign(const Seed& seed, const PublicKey& publicKey, const void* message, size_t length,
                   Signature* signature) {
  EnsureLibrary();
  Sexp key;
  Sexp data;
  Sexp result;
  if (!BuildPrivateKey(seed, publicKey, &key) || !BuildMessage(message, length, &data) ||
      gcry_pk_sign(result.Out(), data.Get(), key.Get()) != 0) {
    return false;
  }
  return ExtractToken(result.Get(), "r", signature->data(), 32) &&
         ExtractToken(result.Get(), "s", signature->data() + 32, 32);
}

bool Ed25519::Verify(const PublicKey& publicKey, const void* message, size_t length,
                     const Signature& signature) {
  EnsureLibrary();
  Sexp key;
  Sexp data;
  Sexp value;
  if (gcry_sexp_build(key.Out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      int(publicKey.size()), publicKey.data()) != 0 ||
      !BuildMessage(message, length, &data) ||
      gcry_sexp_build(value.Out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                      32, signature.data() + 32) != 0) {
    return false;
  }
  return gcry_pk_verify(value.Get(), data.Get(), key.Get()) == 0;
}

Sha256::Sha256() {
  EnsureLibrary();
  gcry_md_hd_t handle = nullptr;
  // Opening a built-in digest fails only when memory runs out.
  if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0) throw std::bad_alloc();
  handle_ = handle;
}

Sha256::~Sha256() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Sha256::Update(const void* data, size_t length) {
  gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, length);
}

Sha256::Digest Sha256::Finish() {
  auto* handle = static_cast<gcry_md_hd_t>(handle_);
  Digest digest;
  std::memcpy(digest.data(), gcry_md_read(handle, GCRY_MD_SHA256), digest.size());
  gcry_md_reset(handle);
  return digest;
}

SecretMac::SecretMac() {
  EnsureLibrary();
  gcry_mac_hd_t handle = nullptr;
  if (gcry_mac_open(&handle, GCRY_MAC_GMAC_AES, 0, nullptr) != 0) return;
  uint8_t key[32];
  gcry_randomize(key, sizeof key, GCRY_STRONG_RANDOM);
  const bool keyed = gcry_mac_setkey(handle, key, sizeof key) == 0;
  std::memset(key, 0, sizeof key);
  if (!keyed) {
    gcry_mac_close(handle);
    return;
  }
  handle_ = handle;
}

SecretMac::~SecretMac() {
  if (handle_ != nullptr) gcry_mac_close(static_cast<gcry_mac_hd_t>(handle_));
}

bool SecretMac::Compute(uint64_t number, const void* data, size_t length, Tag* tag) {
  auto* handle = static_cast<gcry_mac_hd_t>(handle_);
  if (handle == nullptr) return false;
  uint8_t nonce[12] = {};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = uint8_t(number >> (56 - 8 * i));
  size_t size = tag->size();
  return gcry_mac_reset(handle) == 0 && gcry_mac_setiv(handle, nonce, sizeof nonce) == 0 &&
         gcry_mac_write(handle, data, length) == 0 &&
         gcry_mac_read(handle, tag->data(), &size) == 0 && size == tag->size();
}

}  // namespace Dorn::Crypt
