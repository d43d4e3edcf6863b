#pragma once
// The word lists shared by message sources and the corpus. The strings are what the corpus
// database stores; an unknown string converts to no value, never to a default case.
#include <array>
#include <optional>
#include <string_view>

namespace brevane {

enum class SourceID { imessage, whatsapp, transcript };
inline constexpr std::array<SourceID, 3> kAllSourceIDs{SourceID::imessage, SourceID::whatsapp,
                                                       SourceID::transcript};

enum class ConversationKind { direct, group };

enum class ArchiveMessageKind { text, tapback, media, call, unknown, tombstone };

std::string_view toString(SourceID id);
std::string_view toString(ConversationKind kind);
std::string_view toString(ArchiveMessageKind kind);

std::optional<SourceID> sourceIDFromString(std::string_view text);
std::optional<ConversationKind> conversationKindFromString(std::string_view text);
std::optional<ArchiveMessageKind> archiveMessageKindFromString(std::string_view text);

} // namespace brevane
