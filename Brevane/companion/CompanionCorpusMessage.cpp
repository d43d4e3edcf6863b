/*
 * Converts corpus messages to and from JSON and checks them on request. Decoding rejects only
 * malformed fields and unknown kinds, so isValid has to be called separately to check ids, text
 * size and sender.
 */
#include "Brevane/companion/CompanionCorpusMessage.hpp"

#include <array>

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace {

constexpr EnumWords kKinds{std::array{
    std::pair{CompanionConversationKind::person, std::string_view("person")},
    std::pair{CompanionConversationKind::group, std::string_view("group")},
}};

// Limits the length in characters, prefix included.
bool isIdentifier(std::string_view id, std::string_view prefix) {
    return text::startsWith(id, prefix) &&
           text::characterCount(id) <= CompanionCorpusMessage::maximumIdentifierCharacters;
}

} // namespace

std::string_view word(CompanionConversationKind kind) { return kKinds.word(kind); }

std::optional<CompanionConversationKind> companionConversationKind(std::string_view word) {
    return kKinds.value(word);
}

bool CompanionCorpusMessage::isValid() const {
    // The prefix has to agree with the kind, so a "g1_" id marked as a person conversation is
    // invalid.
    const std::string_view prefix = conversationKind == CompanionConversationKind::person ? "p1_" : "g1_";
    if (!isIdentifier(conversationID, prefix)) return false;
    // Text is limited in bytes, unlike the ids: "é" in UTF-8 counts as two.
    if (text.empty() || text.size() > maximumTextBytes) return false;
    // The user's own message must not name a sender.
    if (isFromMe) return !senderPersonID.has_value();
    // A received message may omit its sender only in a person conversation; in a group the sender
    // is required.
    if (!senderPersonID) return conversationKind == CompanionConversationKind::person;
    return isIdentifier(*senderPersonID, "p1_");
}

json::Json CompanionCorpusMessage::toJson(const DateCodec &dates) const {
    json::Json out = {{"conversationID", conversationID},
                      {"conversationKind", std::string(word(conversationKind))},
                      {"date", dates.encode(date)},
                      {"isFromMe", isFromMe},
                      {"text", text}};
    json::putOptional(out, "senderPersonID", senderPersonID);
    return out;
}

CompanionCorpusMessage CompanionCorpusMessage::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &object = json::requireObject(value, "corpus message");
    const std::string kindWord = json::getString(object, "conversationKind");
    const auto kind = companionConversationKind(kindWord);
    // The message quotes the word received, and the remaining fields are not read.
    if (!kind) throw json::DecodeError("conversationKind: unknown word \"" + kindWord + "\"");
    return {json::getString(object, "conversationID"), *kind,
            json::optString(object, "senderPersonID"), JsonFields::getDate(object, "date", dates),
            json::getBool(object, "isFromMe"),         json::getString(object, "text")};
}

} // namespace brevane
