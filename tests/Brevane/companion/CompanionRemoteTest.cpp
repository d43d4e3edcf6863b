/*
 * Checks when a companion remote request may run and how requests, commands, responses and results
 * travel as JSON. The helpers build a request that is ready at a fixed instant; the eligibility
 * tables then spoil parts of it and compare the verdict, with the clock passed in as an argument.
 * The JSON tests look at the written keys, read a value back and compare it with the first one, or
 * feed malformed text and look at the decoding error. The tests share constants and builders but
 * no mutable state.
 */
#include "Brevane/companion/CompanionRemoteResponse.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using json::Json;
using Scope = CompanionConsentScope;
using Verdict = CompanionExecutionEligibility::Kind;
using Mode = CompanionCoachContextMode;

namespace {

// A fixed instant keeps the boundary cases exact: a request created 300 s ahead is created at
// 10300, whatever the wall clock says.
constexpr double kNow = 10000;
const std::string kID = "0B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";

CompanionRemoteCommand coach(Mode mode) {
    return {CompanionCoachRequest{"p1_ann", "What now?", "general", mode}};
}

// The defaults give a ready request: schema 1, disclosure 2, a lifetime of 600 s from kNow and the
// four scopes named here. The table cases rely on that, since a second fault in the base request
// could hide the one under test. The two empty optionals are the target device and the expected
// snapshot revision, which the round trip test fills in later.
CompanionRemoteRequest request(CompanionRemoteCommand command = {CompanionRemoteCommand::RefreshAnalysis{}},
                               std::vector<Scope> granted = {Scope::derivedSync, Scope::remoteControl,
                                                             Scope::remoteCoach, Scope::aiMessageContext}) {
    return {1,
            kID,
            "phone-1",
            std::nullopt,
            Date{kNow},
            Date{kNow + 600},
            std::nullopt,
            std::move(command),
            CompanionRequestAuthorization{2, Date{kNow}, granted}};
}

// An empty string means that decoding went through. Only json::DecodeError is turned into text;
// another exception type leaves the helper and fails the running test.
std::string remoteDecodeError(const std::function<void()> &decode) {
    try {
        decode();
    } catch (const json::DecodeError &error) {
        return error.what();
    }
    return "";
}

} // namespace

// Requests with several faults at once fix the order: the schema verdict beats the rest, invalid
// timing beats expiry, and expiry beats missing consent. Swapping two of these checks would change
// the verdict of a case that combines them.
TEST(CompanionRemoteRequest, EligibilityTestsRunInOrder) {
    struct Case {
        const char *name;
        std::function<void(CompanionRemoteRequest &)> change;
        // The disclosure version to compare with. The match must be exact, as 3 against 2 and 1
        // against 2 are both outdated; an empty value skips the comparison.
        std::optional<std::int64_t> required;
        Verdict expected;
    };
    // Both arguments are in seconds, the first relative to kNow and the second relative to
    // creation. For (-600, 600) creation is 9400 and expiry 10000, which is kNow itself. The inner
    // lambda copies its values because it outlives this call.
    auto lifetime = [](double created, double seconds) {
        return [=](CompanionRemoteRequest &r) {
            r.createdAt = Date{kNow + created};
            r.expiresAt = Date{kNow + created + seconds};
        };
    };
    // The limits of 300 s ahead and 1,800 s of lifetime are inclusive, and one second more is
    // invalid timing. A lifetime of zero is invalid too, while an expiry equal to now already
    // counts as expired. With (-5000, 1801) the request ended at 6801, before now, yet its
    // overlong lifetime is reported first.
    const std::vector<Case> cases{
        {"ready", [](auto &) {}, 2, Verdict::ready},
        {"schema 2 beats everything",
         [](auto &r) {
             // Expiry now lies before creation, disclosure 2 differs from the required 1, and no
             // scope is left, so the later checks would object as well.
             r.schemaVersion = 2;
             r.expiresAt = Date{0};
             r.authorization.grantedScopes.clear();
         },
         1, Verdict::unsupportedSchema},
        {"disclosure 3 against 2", [](auto &r) { r.authorization.disclosureVersion = 3; }, 2,
         Verdict::outdatedDisclosure},
        {"disclosure 1 against 2", [](auto &r) { r.authorization.disclosureVersion = 1; }, 2,
         Verdict::outdatedDisclosure},
        {"no required disclosure", [](auto &r) { r.authorization.disclosureVersion = 1; }, std::nullopt,
         Verdict::ready},
        {"created 300 s ahead", lifetime(300, 600), 2, Verdict::ready},
        {"created 301 s ahead", lifetime(301, 600), 2, Verdict::invalidTiming},
        {"expiry at creation", lifetime(0, 0), 2, Verdict::invalidTiming},
        {"lifetime 1,800 s", lifetime(0, 1800), 2, Verdict::ready},
        {"lifetime 1,801 s", lifetime(0, 1801), 2, Verdict::invalidTiming},
        {"now at expiry", lifetime(-600, 600), 2, Verdict::expired},
        {"invalid and expired", lifetime(-5000, 1801), 2, Verdict::invalidTiming},
        {"expired and without consent",
         [&](auto &r) {
             // Creation at 9300 and expiry at 9900 put the end 100 s before now, with a valid
             // lifetime, so expiry and consent are the two faults that compete.
             lifetime(-700, 600)(r);
             r.authorization.grantedScopes.clear();
         },
         2, Verdict::expired},
    };
    for (const Case &c : cases) {
        // A new request for each case keeps one change from leaking into the next.
        CompanionRemoteRequest r = request();
        c.change(r);
        EXPECT_EQ(r.executionEligibility(Date{kNow}, c.required).kind, c.expected) << c.name;
    }
}

// Missing scopes are listed in the order in which the command requires them: control, then coach,
// then message context. The vectors are compared whole, so a different order fails.
TEST(CompanionRemoteRequest, MissingScopesInRequiredOrder) {
    struct Case {
        const char *name;
        CompanionRemoteCommand command;
        std::vector<Scope> granted;
        std::vector<Scope> missing;
    };
    // Coaching needs control and coach scopes, and message context as well in the two modes that
    // use messages. Disabling the companion asks for derivedSync and not for remoteControl, so
    // holding control alone is not enough there.
    const std::vector<Case> cases{
        {"derived-only coach", coach(Mode::derivedOnly), {Scope::remoteControl}, {Scope::remoteCoach}},
        {"recent messages, nothing granted",
         coach(Mode::recentMessagesOnMac),
         {},
         {Scope::remoteControl, Scope::remoteCoach, Scope::aiMessageContext}},
        {"synced corpus",
         coach(Mode::syncedMessageCorpus),
         {Scope::remoteControl, Scope::remoteCoach},
         {Scope::aiMessageContext}},
        {"refresh",
         {CompanionRemoteCommand::RefreshAnalysis{}},
         {Scope::derivedSync},
         {Scope::remoteControl}},
        {"circle",
         {CompanionCircleUpdate{"p1_a", CompanionCircleOperation::remove, {}, {}}},
         {},
         {Scope::remoteControl}},
        {"disable with control only",
         {CompanionRemoteCommand::DisableCompanion{}},
         {Scope::remoteControl},
         {Scope::derivedSync}},
        {"disable with sync", {CompanionRemoteCommand::DisableCompanion{}}, {Scope::derivedSync}, {}},
    };
    for (const Case &c : cases) {
        // No disclosure version is required and the default timing is valid, which leaves consent
        // as the deciding check.
        const CompanionExecutionEligibility verdict =
            request(c.command, c.granted).executionEligibility(Date{kNow}, std::nullopt);
        EXPECT_EQ(verdict.kind, c.missing.empty() ? Verdict::ready : Verdict::consentRequired) << c.name;
        EXPECT_EQ(verdict.missingScopes, c.missing) << c.name;
    }
    EXPECT_EQ(json::compact(request(coach(Mode::derivedOnly), {Scope::remoteControl})
                                .executionEligibility(Date{kNow}, std::nullopt)
                                .toJson()),
              R"({"consentRequired":{"_0":["remote_coach"]}})");
}

// A verdict is an object with one known key, and the scope list of consentRequired sits under
// "_0". Unknown keys such as note are ignored when keys are counted, so an object holding nothing
// but note fails just like an empty one or one with two verdicts.
TEST(CompanionRemoteRequest, EligibilityJson) {
    EXPECT_EQ(json::compact(CompanionExecutionEligibility{Verdict::invalidTiming, {}}.toJson()),
              R"({"invalidTiming":{}})");
    EXPECT_EQ(CompanionExecutionEligibility::fromJson(Json::parse(R"({"expired":{},"note":1})")).kind,
              Verdict::expired);
    const CompanionExecutionEligibility consent{Verdict::consentRequired,
                                                {Scope::remoteCoach, Scope::aiMessageContext}};
    EXPECT_EQ(CompanionExecutionEligibility::fromJson(consent.toJson()), consent);
    for (const char *bad : {R"({"ready":{},"expired":{}})", R"({})", R"({"note":{}})"})
        EXPECT_EQ(remoteDecodeError([&] { CompanionExecutionEligibility::fromJson(Json::parse(bad)); }),
                  "Invalid number of keys found, expected one.")
            << bad;
    // The key alone does not make a consent verdict: without "_0" there is no scope list to read,
    // and decoding fails.
    EXPECT_NE(remoteDecodeError(
                  [&] { CompanionExecutionEligibility::fromJson(Json::parse(R"({"consentRequired":{}})")); }),
              "");
}

// The kind word selects the payload to read. A stray coach object beside refresh_analysis is
// ignored, but coach and update_circle fail without their own payload, and refreshAnalysis is not
// accepted for refresh_analysis.
TEST(CompanionRemoteRequest, CommandsAndRequestsRoundTrip) {
    EXPECT_EQ(json::compact(CompanionRemoteCommand{CompanionRemoteCommand::RefreshAnalysis{}}.toJson()),
              R"({"kind":"refresh_analysis"})");
    EXPECT_EQ(
        CompanionRemoteCommand::fromJson(Json::parse(R"({"kind":"refresh_analysis","coach":{}})")).kind(),
        CompanionRemoteRequestKind::refreshAnalysis);
    for (const char *bad :
         {R"({"kind":"coach"})", R"({"kind":"update_circle"})", R"({"kind":"refreshAnalysis"})",
          R"({"kind":"coach","coach":{"question":"q","coachingFocus":"f","contextMode":"derivedOnly"}})"})
        EXPECT_NE(remoteDecodeError([&] { CompanionRemoteCommand::fromJson(Json::parse(bad)); }), "") << bad;

    EXPECT_TRUE(coach(Mode::derivedOnly).requiresCurrentSnapshotRevision());
    EXPECT_FALSE(
        CompanionRemoteCommand{CompanionRemoteCommand::DisableCompanion{}}.requiresCurrentSnapshotRevision());

    const CompanionRemoteRequest bare = request(coach(Mode::recentMessagesOnMac));
    const Json written = bare.toJson();
    // Empty optionals are left out of the object instead of being written as null.
    EXPECT_FALSE(written.contains("targetResponderDeviceID") || written.contains("expectedSnapshotRevision"));
    EXPECT_EQ(written["command"]["coach"]["contextMode"], "recent_messages_on_mac");
    EXPECT_EQ(CompanionRemoteRequest::fromJson(written), bare);

    // Filling both optional fields covers the half of the round trip that the bare request leaves
    // out.
    CompanionRemoteRequest full =
        request({CompanionCircleUpdate{"p1_a", CompanionCircleOperation::upsert, 14, "reconnect"}});
    full.targetResponderDeviceID = "mac-1";
    full.expectedSnapshotRevision = kID;
    EXPECT_EQ(CompanionRemoteRequest::fromJson(full.toJson()), full);
}

// An unknown word gives an empty optional, not an exception, so dereferencing the lookup is valid
// only for a word it knows.
TEST(CompanionRemoteResponse, StatusWordsAndTerminalStates) {
    EXPECT_FALSE(isTerminal(*companionRemoteStatus("waiting_for_mac")));
    EXPECT_TRUE(isTerminal(*companionRemoteStatus("cancelled")));
    EXPECT_FALSE(companionRemoteStatus("waitingForMac"));
}

// A running response writes four keys, and each optional that is set adds its own. Setting the
// responder device therefore raises the count from 4 to 5.
TEST(CompanionRemoteResponse, WritesOnlyWhatItHolds) {
    CompanionRemoteResponse running{
        1, kID, CompanionRemoteStatus::running, Date{5}, std::nullopt, std::nullopt, std::nullopt};
    Json written = running.toJson();
    EXPECT_EQ(written.size(), 4U);
    for (const char *key : {"schemaVersion", "requestID", "status", "updatedAt"})
        EXPECT_TRUE(written.contains(key)) << key;
    running.responderDeviceID = "mac-1";
    EXPECT_EQ(running.toJson().size(), 5U);

    const CompanionRemoteResponse failed{
        1,
        kID,
        CompanionRemoteStatus::failed,
        Date{6},
        std::nullopt,
        std::nullopt,
        CompanionRemoteFailure{CompanionRemoteFailure::Code::rateLimited, "Slow down", false}};
    EXPECT_EQ(failed.toJson()["failure"]["code"], "rate_limited");
    EXPECT_EQ(CompanionRemoteResponse::fromJson(failed.toJson()), failed);
}

// Result kinds are spelled in camel case, unlike the command kinds with their underscores. The
// circle_updated case carries a well-formed revision, so the spelling of its kind is what makes it
// fail.
TEST(CompanionRemoteResponse, Results) {
    using Result = CompanionRemoteResult;
    EXPECT_EQ(Result::fromJson(Json::parse(R"({"kind":"companionDisabled"})")),
              Result{Result::CompanionDisabled{}});
    EXPECT_EQ(json::compact(Result{Result::CircleUpdated{kID}}.toJson()),
              R"({"kind":"circleUpdated","snapshotRevision":")" + kID + R"("})");
    // One option has no note and the other has one, so the same round trip covers an omitted and a
    // written note.
    const Result coached{CompanionCoachResult{"Ask her",
                                              {{kID, "Want to talk?", std::nullopt}, {kID, "Call?", "short"}},
                                              {"searched"},
                                              Mode::derivedOnly}};
    const Json written = coached.toJson();
    EXPECT_FALSE(written["coach"]["replyOptions"][0].contains("note"));
    EXPECT_EQ(Result::fromJson(written), coached);
    for (const char *bad :
         {R"({"kind":"companion_disabled"})", R"({"kind":"coached"})", R"({"kind":"refreshed"})",
          R"({"kind":"circle_updated","snapshotRevision":"0B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B"})"})
        EXPECT_NE(remoteDecodeError([&] { Result::fromJson(Json::parse(bad)); }), "") << bad;
}
