#pragma once
// Prepares one reply draft in the user's voice: the context record built from a thread, the
// two prompts of the model request, a conservative local draft, and the cleaning of the model's
// answer. Pure functions, thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

namespace brevane::KivDraftComposer {

// An earlier draft and the text the user kept instead.
struct RevisionExample {
    std::string proposed;
    std::string edited;

    bool operator==(const RevisionExample &) const = default;
};

// Everything one reply draft is made from.
struct Context {
    std::string personName;
    // Single-line form; may be empty. Outside text: a row's title the sheet starts with is made
    // from a message, and a goal typed over it reads no differently.
    text::Line goal;
    std::optional<std::string> relationshipType;
    std::vector<RawMessage> recentMessages;        // oldest first
    std::vector<KivWorkQueue::Item> openWork;      // in the order given
    std::vector<std::string> sentExamples;         // oldest first, as written
    std::vector<RevisionExample> learnedRevisions; // at most 6, in the order given
    std::optional<std::int64_t> averageSentLength; // characters; absent when the user never wrote
    std::optional<double> emojiRate;               // 0...1
    std::optional<double> questionRate;            // 0...1
    std::vector<std::string> availability;         // ready-made free-time lines

    // The last recent message not from the user.
    std::optional<RawMessage> latestIncomingMessage() const;

    bool operator==(const Context &) const = default;
};

// Limits below 1 count as 1.
Context context(const ContactThread &thread, std::string personName, std::string_view goal,
                std::optional<std::string> relationshipType, std::vector<KivWorkQueue::Item> openWork,
                const std::vector<RevisionExample> &learnedRevisions, std::vector<std::string> availability,
                int recentMessageLimit, int sentExampleLimit);

// Dates are written in the IANA time zone given.
std::string systemPrompt(const Context &context, Date now, const std::string &timeZoneID);
std::string userPrompt(const Context &context);
// Empty when no local draft is safe.
std::string fallbackDraft(const Context &context);
std::string cleanedModelDraft(std::string_view answer);

} // namespace brevane::KivDraftComposer
