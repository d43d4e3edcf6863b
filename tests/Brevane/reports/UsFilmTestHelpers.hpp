#pragma once
// Builders for the relationship-story tests: corpus messages of one person and a prepared
// relationship whose messages the plan fixtures cite.
#include <string>
#include <unicode/locid.h>
#include <vector>

#include "Brevane/companion/CompanionCorpusMessage.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/reports/UsFilmPlan.hpp"
#include "Brevane/reports/UsFilmPreparedRelationship.hpp"
#include "tests/support/TestSupport.hpp"

namespace story_test {

inline const std::string kPerson = "p1_sam";

inline brevane::CompanionCorpusMessage corpusMessage(double seconds, bool fromMe, std::string text,
                                                     std::string conversation = kPerson) {
    using brevane::CompanionConversationKind;
    const bool group = conversation.rfind("g1_", 0) == 0;
    return {std::move(conversation),
            group ? CompanionConversationKind::group : CompanionConversationKind::person,
            std::nullopt,
            brevane::Date{seconds},
            fromMe,
            std::move(text)};
}

// `count` messages an hour apart from `start`, alternating sender, each text "message <i>".
inline std::vector<brevane::CompanionCorpusMessage> conversation(int count, double start = 1000) {
    std::vector<brevane::CompanionCorpusMessage> out;
    for (int i = 0; i < count; ++i)
        out.push_back(corpusMessage(start + 3600.0 * i, i % 2 == 0, "message " + std::to_string(i)));
    return out;
}

inline brevane::UsFilmMessage filmMessage(std::string id, double seconds, brevane::UsFilmSpeaker speaker,
                                          std::string text) {
    return {std::move(id), brevane::Date{seconds}, speaker, std::move(text)};
}

// m0001-m0005 for the valid plan; m0006 of 280 and m0007 of 281 characters; m0008 (them) with
// m0009 (me) exactly 48 hours later and m0010 (me) a second after that.
inline brevane::UsFilmPreparedRelationship prepared() {
    using brevane::UsFilmSpeaker;
    brevane::UsFilmPreparedRelationship p;
    p.personID = kPerson;
    p.displayName = "Sam";
    p.interval = {brevane::Date{0}, 400000};
    p.windowTitle = "This year";
    p.messages = {
        filmMessage("m0001", 100, UsFilmSpeaker::me, "We should get tacos"),
        filmMessage("m0002", 200, UsFilmSpeaker::them, "Always tacos"),
        filmMessage("m0003", 300, UsFilmSpeaker::me, "Always"),
        filmMessage("m0004", 400, UsFilmSpeaker::them, "night night"),
        filmMessage("m0005", 500, UsFilmSpeaker::them, "sleep well"),
        filmMessage("m0006", 600, UsFilmSpeaker::me, std::string(280, 'a')),
        filmMessage("m0007", 700, UsFilmSpeaker::me, std::string(281, 'b')),
        filmMessage("m0008", 1000, UsFilmSpeaker::them, "are you up"),
        filmMessage("m0009", 1000 + 172800, UsFilmSpeaker::me, "now I am"),
        filmMessage("m0010", 1000 + 172801, UsFilmSpeaker::me, "still here"),
    };
    p.stats.totalMessages = 30;
    p.stats.activeDays = 14;
    p.stats.lateNightMessages = 9;
    return p;
}

inline brevane::UsFilmPlan planFixture(const std::string &name) {
    return brevane::UsFilmPlan::fromJson(
        brevane::json::parse(lumora::test::readText(lumora::test::fixturePath("story/" + name))));
}

} // namespace story_test
