#pragma once
// One message of the corpus copy the responder offers a paired phone, and the kind of its
// conversation. Plain values; validity is asked for, never checked on decode. Thread-safe.
#include <optional>
#include <string>
#include <string_view>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

enum class CompanionConversationKind { person, group };

std::string_view word(CompanionConversationKind kind); // "person" / "group"
std::optional<CompanionConversationKind> companionConversationKind(std::string_view word); // exact

struct CompanionCorpusMessage {
    std::string conversationID; // "p1_..." for a person, "g1_..." for a group
    CompanionConversationKind conversationKind = CompanionConversationKind::person;
    std::optional<std::string> senderPersonID; // the sender of a received message
    Date date;
    bool isFromMe = false;
    std::string text;

    static constexpr std::size_t maximumIdentifierCharacters = 128;
    static constexpr std::size_t maximumTextBytes = 16000;

    bool operator==(const CompanionCorpusMessage &) const = default;

    bool isValid() const;

    json::Json toJson(const DateCodec &dates = {}) const;
    // Throws json::DecodeError for a missing, null or mistyped required key or an unknown kind.
    static CompanionCorpusMessage fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
