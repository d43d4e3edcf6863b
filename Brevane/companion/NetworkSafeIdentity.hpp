#pragma once
// Labels for people in text sent to a language model: a name only when it carries no phone
// number, e-mail address or form of the person's handle; otherwise a neutral label.
// Stateless; pure functions, thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::NetworkSafeIdentity {

// The first safe of resolvedName and fallback (trimmed); else "Person <ordinal>" for an
// ordinal of 1 or more; else "Someone".
std::string label(std::string_view rawHandle, const std::optional<std::string> &resolvedName,
                  const std::optional<std::string> &fallback, std::optional<std::int64_t> ordinal);

// Whether a name candidate is, or looks like, a handle.
bool looksLikeRawHandle(std::string_view text, const std::optional<std::string> &rawHandle);

// Whether a text holds something like an e-mail address or a phone number (7+ digits).
bool containsLikelyContactHandle(std::string_view text);

// Whether a text holds one of the handles, as letters or by its digits.
bool containsRawHandleVariant(std::string_view text, const std::vector<std::string> &rawHandles);

} // namespace brevane::NetworkSafeIdentity
