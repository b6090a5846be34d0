#pragma once

// Test-only helpers that ask tools written by others (python3, openssl,
// sha1sum) for reference results.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/process_test_support.h"

namespace Dorn::Crypt::Testing {

// Runs a shell command and returns its standard output, or nothing when the
// command could not run or exited with a non-zero status.
inline std::optional<std::string> CommandOutput(const std::string& command) {
  int status = -1;
  std::string out = Platform::Testing::RunCommand(command + " 2>/dev/null", &status);
  if (status != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::string ToHex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Shell pipeline stage that writes the given bytes to standard output.
inline std::string EmitBytesCommand(const std::vector<uint8_t>& bytes) {
  return "python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('" + ToHex(bytes) +
         "'))\"";
}

inline std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

}  // namespace Dorn::Crypt::Testing
