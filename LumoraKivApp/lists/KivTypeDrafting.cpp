/*
 * Has the model propose contact groups and returns them with real handles in place of the keys it
 * saw. The digest ties the steps together: its message goes out, its keys bound what validate()
 * accepts, and its map turns the surviving keys back into handles. It must therefore outlive the
 * request, while the threads need not.
 */
#include "LumoraKivApp/lists/KivTypeDrafting.hpp"

#include "LumoraKivApp/lists/KivContactDigest.hpp"

#include "Brevane/intelligence/KivDynamicTypes.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <chrono>
#include <memory>
#include <set>

namespace lumora::KivTypeDrafting {

std::string localDateTime(brevane::Date now) {
    // ICU hands over ownership of the formatter and returns null if it cannot make one.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kFull, icu::DateFormat::kShort, icu::Locale()));
    if (!format) return brevane::dates::iso8601(now); // ICU without locale data still gets a time
    icu::UnicodeString out;
    // ICU counts time in milliseconds since 1970 as a double, so 1.5 seconds becomes 1500.0.
    format->format(now.unixSeconds() * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::vector<brevane::KivTypeProposal> draft(SharedThreads threads, const Names &names,
                                            const std::vector<std::string> &existingGroupNames,
                                            brevane::Date now, const KivPassServices &services,
                                            std::stop_token stop) {
    if (!services.ai.available()) return {};
    const auto digest = KivContactDigest::make(*threads, names);
    // Releases this call's share of the history before blocking; the digest is all that later
    // steps read.
    threads.reset();
    if (!digest) return {};

    const auto start = std::chrono::steady_clock::now();
    const auto note = [&](std::string kind, std::string detail) {
        if (services.agentLog)
            services.agentLog->note(std::move(kind), std::move(detail), pass::elapsedMs(start));
    };
    std::string answer;
    try {
        const auto blocks = services.ai.chat(
            brevane::KivDynamicTypes::systemPrompt(localDateTime(now)),
            {brevane::Agent::ChatMessage::user(digest->message)}, {}, 0, "grouping", 8000, "anthropic",
            [](const std::string &) {}, std::move(stop));
        answer = pass::joinedText(blocks);
    } catch (...) {
        note("type_proposals_error", pass::errorDetail(std::current_exception()));
        return {};
    }

    // validate() wants the bare keys, so the real handles stay out of that step.
    std::set<std::string> keys;
    for (const auto &[key, handle] : digest->handleByKey)
        keys.insert(key);
    auto proposals = brevane::KivDynamicTypes::validate(answer, keys, existingGroupNames);
    // Rewrites the members in place. at() throws on a missing key and this loop stands outside the
    // try, so the promise that draft() never throws rests on validate() keeping to the given keys.
    for (auto &proposal : proposals)
        for (auto &member : proposal.handleIDs)
            member = digest->handleByKey.at(member); // validate returns only keys it was given
    note("type_proposals",
         std::to_string(proposals.size()) + " from " + std::to_string(digest->offered) + " contacts");
    return proposals;
}

} // namespace lumora::KivTypeDrafting
