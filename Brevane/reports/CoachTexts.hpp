#pragma once
// The coach's fixed texts, kept verbatim (UTF-8) in one place so they read as written and a
// wording change is one edit. Immutable; thread-safe.
#include <string_view>

namespace brevane::CoachTexts {

// The person and general coach's opening: five paragraphs, the refusal sentence included.
extern const std::string_view preamble;
// The general coach's paragraph on working across the whole corpus.
extern const std::string_view generalParagraph;
// The remote coach's six opening lines, joined by line breaks.
extern const std::string_view remoteIntro;
extern const std::string_view remoteDerivedOnly;
// The two lines of a request that allows message lookups, joined by a line break.
extern const std::string_view remoteLookups;
// The packet's two lines before its quoted messages, and its closing task line.
extern const std::string_view packetSecurity;
extern const std::string_view packetTask;

} // namespace brevane::CoachTexts
