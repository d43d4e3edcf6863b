#pragma once
// FNV-1a 64 and SHA-256 digests, UUIDs. Pure functions, thread-safe.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevane {

std::uint64_t fnv1a64(std::string_view bytes);
// Lower-case hex without leading zeros ("cbf29ce484222325").
std::string fnv1a64Hex(std::string_view bytes);
// Lower-case hex padded to 16 digits.
std::string fnv1a64Hex16(std::string_view bytes);

// SHA-256 of the bytes, raw and as 64 lower-case hex digits.
std::array<unsigned char, 32> sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// Random (version 4) UUID in the upper-case text form "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUUID();
bool isUUID(std::string_view text); // 8-4-4-4-12 hex digits, either case

} // namespace brevane
