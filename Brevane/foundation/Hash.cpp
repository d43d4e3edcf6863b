/*
 * Computes FNV-1a and SHA-256 digests and makes or checks UUID text. The hex forms build on the
 * raw digests, and the padded FNV form on the unpadded one. SHA-256 and random bytes come from
 * OpenSSL, whose failure is thrown as std::runtime_error, so no partial digest or UUID is
 * returned.
 */
#include "Brevane/foundation/Hash.hpp"

#include <array>
#include <charconv>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace brevane {

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Read as unsigned char so bytes above 0x7F are not sign-extended into the upper bits of the
    // hash.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string fnv1a64Hex(std::string_view bytes) {
    std::array<char, 16> buffer{};
    // Sixteen digits hold any 64-bit value, so the conversion cannot run out of room.
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), fnv1a64(bytes), 16);
    return std::string(buffer.data(), result.ptr);
}

std::string fnv1a64Hex16(std::string_view bytes) {
    std::string hex = fnv1a64Hex(bytes);
    // The hex has 1 to 16 digits, so the subtraction cannot wrap.
    return std::string(16 - hex.size(), '0') + hex;
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("SHA-256 unavailable");
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (unsigned char byte : sha256(bytes)) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string makeUUID() {
    std::array<unsigned char, 16> raw{};
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        throw std::runtime_error("no random bytes for a UUID");
    // 0xAB becomes 0x4B: the high digit is fixed, the low one stays random.
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40); // version 4
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[raw[i] >> 4]);
        text.push_back(kDigits[raw[i] & 0x0F]);
    }
    return text;
}

// Checks the layout only; version and variant digits are not looked at.
bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace brevane
