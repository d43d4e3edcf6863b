#include "Brevane/sources/SourceID.hpp"

namespace brevane {

std::string_view toString(SourceID id) {
    switch (id) {
    case SourceID::imessage:
        return "imessage";
    case SourceID::whatsapp:
        return "whatsapp";
    case SourceID::transcript:
        return "transcript";
    }
    return "imessage";
}

std::string_view toString(ConversationKind kind) {
    return kind == ConversationKind::group ? "group" : "direct";
}

std::string_view toString(ArchiveMessageKind kind) {
    switch (kind) {
    case ArchiveMessageKind::text:
        return "text";
    case ArchiveMessageKind::tapback:
        return "tapback";
    case ArchiveMessageKind::media:
        return "media";
    case ArchiveMessageKind::call:
        return "call";
    case ArchiveMessageKind::unknown:
        return "unknown";
    case ArchiveMessageKind::tombstone:
        return "tombstone";
    }
    return "unknown";
}

std::optional<SourceID> sourceIDFromString(std::string_view text) {
    for (SourceID id : kAllSourceIDs)
        if (toString(id) == text) return id;
    return std::nullopt;
}

std::optional<ConversationKind> conversationKindFromString(std::string_view text) {
    if (text == "direct") return ConversationKind::direct;
    if (text == "group") return ConversationKind::group;
    return std::nullopt;
}

std::optional<ArchiveMessageKind> archiveMessageKindFromString(std::string_view text) {
    for (auto kind : {ArchiveMessageKind::text, ArchiveMessageKind::tapback, ArchiveMessageKind::media,
                      ArchiveMessageKind::call, ArchiveMessageKind::unknown, ArchiveMessageKind::tombstone})
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

} // namespace brevane
