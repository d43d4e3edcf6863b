/*
 * Builds nlohmann JSON objects from a batch and its parts. The batch overload assigns whole
 * vectors, and the library finds the element overloads by argument-dependent lookup, so they have
 * to stay in the namespace of their types.
 */
#include "Brevane/sources/SourceBatch.hpp"

#include <nlohmann/json.hpp>

namespace brevane {

void to_json(nlohmann::json &out, const SourceConversation &conversation) {
    out = nlohmann::json::object();
    out["sourceConversationID"] = conversation.sourceConversationID;
    out["kind"] = std::string(toString(conversation.kind));
    if (conversation.title) out["title"] = *conversation.title;
    out["participantAliases"] = conversation.participantAliases;
}

void to_json(nlohmann::json &out, const SourceMessage &message) {
    // Starting from a fresh object drops whatever `out` held, so a key skipped below for an absent
    // optional cannot survive from earlier content.
    out = nlohmann::json::object();
    out["sourceMessageID"] = message.sourceMessageID;
    out["sourceConversationID"] = message.sourceConversationID;
    if (message.senderAlias) out["senderAlias"] = *message.senderAlias;
    out["isFromMe"] = message.isFromMe;
    out["sentAt"] = message.sentAt.seconds;
    out["kind"] = std::string(toString(message.kind));
    if (message.text) out["text"] = *message.text;
    out["isRead"] = message.isRead;
    if (message.assocType) out["assocType"] = *message.assocType;
    if (message.assocTargetID) out["assocTargetID"] = *message.assocTargetID;
}

void to_json(nlohmann::json &out, const SourceBatch &batch) {
    out = nlohmann::json::object();
    out["conversations"] = batch.conversations;
    out["messages"] = batch.messages;
    // The doubled braces make an object from one key and value; single braces would make a
    // two-element array.
    if (batch.watermark) out["watermark"] = nlohmann::json{{"value", batch.watermark->value}};
}

} // namespace brevane
