/*
 * Searches a byte span for a marker, decodes the length behind it and copies out that many bytes
 * if they are valid UTF-8.
 */
#include "Brevane/sources/TypedStream.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <string_view>

namespace brevane::TypedStream {

std::optional<std::string> extractText(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kMarker[] = {'N', 'S', 'S', 't', 'r', 'i', 'n', 'g'};
    auto found = std::search(bytes.begin(), bytes.end(), std::begin(kMarker), std::end(kMarker));
    if (found == bytes.end()) return std::nullopt;
    // A marker at offset 10 puts the length byte at 10 + 8 + 5 = 23.
    std::size_t pos = static_cast<std::size_t>(found - bytes.begin()) + sizeof kMarker + 5;
    if (pos >= bytes.size()) return std::nullopt;
    std::size_t length = bytes[pos++];
    if (length == 0x81) {
        if (bytes.size() - pos < 2) return std::nullopt;
        // Low byte first: 0x2C, 0x01 gives 44 + 256 = 300.
        length = static_cast<std::size_t>(bytes[pos]) | (static_cast<std::size_t>(bytes[pos + 1]) << 8);
        pos += 2;
    }
    if (length == 0) return std::nullopt;
    // Comparing with the remaining bytes avoids a sum; pos never exceeds the size here, so the
    // subtraction cannot wrap.
    if (length > bytes.size() - pos) return std::nullopt;
    std::string_view textBytes(reinterpret_cast<const char *>(bytes.data() + pos), length);
    if (!text::isValidUtf8(textBytes)) return std::nullopt;
    return std::string(textBytes);
}

} // namespace brevane::TypedStream
