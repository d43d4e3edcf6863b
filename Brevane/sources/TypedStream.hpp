#pragma once
// Plain text out of the typed-stream form of an attributed string (the Messages "attributedBody"
// column). The bytes come from other people's messages: every read is bounds-checked.
// Pure function; thread-safe.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brevane::TypedStream {

// The text after the first "NSString" marker, 5 skipped bytes and a length (one byte, or 0x81
// and a 16-bit little-endian length). Absent when the marker is missing, the length is 0, the
// text would run past the end, or the bytes are not valid UTF-8.
std::optional<std::string> extractText(std::span<const std::uint8_t> bytes);

} // namespace brevane::TypedStream
