/*
 * Converts the source, conversation and message kinds to words and back. Each enum has one table
 * that serves both directions, so a word cannot differ between writing and reading.
 */
#include "Brevane/sources/SourceID.hpp"

#include "Brevane/foundation/EnumWords.hpp"

namespace brevane {
namespace {

// A new enumerator needs a row here and a larger count. Raising the count alone would leave a last
// pair of imessage and an empty word, because missing array elements are value-initialised.
constexpr EnumWords kSourceIDWords{std::array<std::pair<SourceID, std::string_view>, 3>{{
    {SourceID::imessage, "imessage"},
    {SourceID::whatsapp, "whatsapp"},
    {SourceID::transcript, "transcript"},
}}};

constexpr EnumWords kConversationKindWords{std::array<std::pair<ConversationKind, std::string_view>, 2>{{
    {ConversationKind::direct, "direct"},
    {ConversationKind::group, "group"},
}}};

// "unknown" is a listed kind like the others: parsing it yields ArchiveMessageKind::unknown, while
// an unlisted word yields no value.
constexpr EnumWords kArchiveMessageKindWords{std::array<std::pair<ArchiveMessageKind, std::string_view>, 6>{{
    {ArchiveMessageKind::text, "text"},
    {ArchiveMessageKind::tapback, "tapback"},
    {ArchiveMessageKind::media, "media"},
    {ArchiveMessageKind::call, "call"},
    {ArchiveMessageKind::unknown, "unknown"},
    {ArchiveMessageKind::tombstone, "tombstone"},
}}};

} // namespace

std::string_view toString(SourceID id) { return kSourceIDWords.word(id); }
std::string_view toString(ConversationKind kind) { return kConversationKindWords.word(kind); }
std::string_view toString(ArchiveMessageKind kind) { return kArchiveMessageKindWords.word(kind); }

std::optional<SourceID> sourceIDFromString(std::string_view text) { return kSourceIDWords.value(text); }

std::optional<ConversationKind> conversationKindFromString(std::string_view text) {
    return kConversationKindWords.value(text);
}

std::optional<ArchiveMessageKind> archiveMessageKindFromString(std::string_view text) {
    return kArchiveMessageKindWords.value(text);
}

} // namespace brevane
