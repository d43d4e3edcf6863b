/*
 * Covers who has agreed to what and whether a pairing receipt may be believed. The consent tests
 * feed lists of dated records to a status and ask for the state of one scope, then check how
 * authorizations are built and decoded. The receipt tests alter one good receipt and pass it to
 * the policy with the expected key, Mac, latest revision and known revisions. Strict decoding runs
 * through both halves: a word in the wrong form or a missing key has to raise a DecodeError.
 */
#include "Brevane/companion/CompanionPrivacy.hpp"
#include "Brevane/companion/CompanionPairingReceipt.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using json::Json;
using Scope = CompanionConsentScope;
using State = CompanionConsentState;

namespace {

// An hour apart; the tests depend only on kEleven being the later one.
constexpr double kPrivacyTen = 36000;
constexpr double kEleven = 39600;

CompanionConsentRecord record(Scope scope, State state, double at) { return {scope, state, Date{at}}; }

// Turns only a DecodeError into false. Any other exception passes through and fails the test, so a
// wrong error type can't look like a proper refusal.
bool decodes(const std::function<void()> &decode) {
    try {
        decode();
        return true;
    } catch (const json::DecodeError &) {
        return false;
    }
}

} // namespace

TEST(CompanionPrivacy, LatestRecordOfAScopeCounts) {
    struct Case {
        const char *name;
        std::vector<CompanionConsentRecord> consents;
        State expected;
    };
    // The time of change decides, not the place in the list. On a tie the first record stays:
    // granted and denied both at 36000 give granted, because it is listed first. A newer record of
    // another scope has no effect.
    const std::vector<Case> cases{
        {"no records", {}, State::notRequested},
        {"granted then revoked",
         {record(Scope::remoteCoach, State::granted, kPrivacyTen),
          record(Scope::remoteCoach, State::revoked, kEleven)},
         State::revoked},
        {"revoked listed first",
         {record(Scope::remoteCoach, State::revoked, kEleven),
          record(Scope::remoteCoach, State::granted, kPrivacyTen)},
         State::revoked},
        {"equal times: the earlier in the list",
         {record(Scope::remoteCoach, State::granted, kPrivacyTen),
          record(Scope::remoteCoach, State::denied, kPrivacyTen)},
         State::granted},
        {"other scopes never count",
         {record(Scope::remoteControl, State::granted, kEleven),
          record(Scope::remoteCoach, State::denied, kPrivacyTen)},
         State::denied},
    };
    for (const Case &c : cases) {
        const CompanionPrivacyStatus status{1, Date{0}, c.consents};
        EXPECT_EQ(status.state(Scope::remoteCoach), c.expected) << c.name;
    }
    const CompanionPrivacyStatus empty{1, Date{0}, {}};
    // A scope without a record reads as not requested, which keeps it distinct from a refusal.
    for (Scope scope : allCompanionConsentScopes)
        EXPECT_EQ(empty.state(scope), State::notRequested);
}

TEST(CompanionPrivacy, AuthorizationBuiltHereIsCanonicalDecodedIsKept) {
    // The constructor sorts the scopes and removes repeats: three go in, two come out, with
    // remoteControl first.
    const CompanionRequestAuthorization built{
        2, Date{5}, {Scope::remoteCoach, Scope::remoteControl, Scope::remoteCoach}};
    EXPECT_EQ(built.grantedScopes, (std::vector<Scope>{Scope::remoteControl, Scope::remoteCoach}));
    EXPECT_TRUE(CompanionRequestAuthorization(2, Date{5}, {}).grantedScopes.empty());

    const Json written = Json::parse(
        R"({"disclosureVersion":2,"confirmedAt":5,"grantedScopes":["remote_coach","remote_control","remote_coach"]})");
    // Decoding keeps order and repeats as written, so that encoding again yields the very same
    // document.
    const CompanionRequestAuthorization decoded = CompanionRequestAuthorization::fromJson(written);
    EXPECT_EQ(decoded.grantedScopes,
              (std::vector<Scope>{Scope::remoteCoach, Scope::remoteControl, Scope::remoteCoach}));
    EXPECT_TRUE(decoded.grants(Scope::remoteControl));
    EXPECT_FALSE(decoded.grants(Scope::derivedSync));
    // Version, date and set of scopes agree; the lists differ in order and length, and equality
    // compares them as they stand.
    EXPECT_NE(decoded, built);
    EXPECT_EQ(decoded.toJson(), written);
}

TEST(CompanionPrivacy, WordsMatchExactly) {
    for (const char *word : {"Remote_Control", "remote-control", "REMOTE_CONTROL", "remoteControl"}) {
        Json authorization = {{"disclosureVersion", 1}, {"confirmedAt", 0}, {"grantedScopes", {word}}};
        EXPECT_FALSE(decodes([&] { CompanionRequestAuthorization::fromJson(authorization); })) << word;
    }
    for (const char *word : {"Granted", "not-requested", "notRequested"}) {
        // The scope word is valid here, so only the state word can cause the refusal.
        const Json consent = {{"scope", "derived_sync"}, {"state", word}, {"changedAt", 0}};
        EXPECT_FALSE(decodes([&] { CompanionConsentRecord::fromJson(consent); })) << word;
    }
    const CompanionPrivacyStatus status{
        3, Date{7}, {record(Scope::aiMessageContext, State::notRequested, 1)}};
    EXPECT_EQ(status.toJson()["consents"][0]["scope"], "ai_message_context");
    EXPECT_EQ(status.toJson()["consents"][0]["state"], "not_requested");
    EXPECT_EQ(CompanionPrivacyStatus::fromJson(status.toJson()), status);
}

namespace {

// The three revisions differ just in their first digit, so a match on part of the id would be
// caught.
const std::string kLatest = "0B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";
const std::string kEarlier = "1B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";
const std::string kUnknown = "2B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";

// Agrees with the key, Mac and latest revision that the policy call below passes in, so it is
// confirmed until a case changes it.
CompanionPairingReceipt receipt() {
    return {1,
            "3B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B",
            "4B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B",
            "key-1",
            "mac-1",
            kLatest,
            Date{100}};
}

} // namespace

TEST(CompanionPairingReceipt, Verdicts) {
    using Verdict = CompanionPairingReceiptVerdict;
    using Rejection = CompanionPairingReceiptRejection;
    struct Case {
        const char *name;
        std::function<void(CompanionPairingReceipt &)> change;
        std::optional<std::string> latest;
        std::set<std::string> known;
        Verdict expected;
    };
    const std::set<std::string> known{kLatest, kEarlier};
    // The order of checks shows in the verdicts. An overlong Mac id is malformed, although it also
    // differs from "mac-1", so the form is checked before the ids are compared. Revisions match in
    // either case, while key ids must match exactly. The lower-case revision is tested with an
    // empty known set, so only the comparison with the latest can confirm it.
    const std::vector<Case> cases{
        {"latest", [](auto &) {}, kLatest, known, Verdict::confirmed()},
        {"latest given in lower case",
         [](auto &r) { r.verifiedSnapshotRevision = "0b5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b"; },
         kLatest,
         {},
         Verdict::confirmed()},
        {"known only", [](auto &r) { r.verifiedSnapshotRevision = kEarlier; }, kLatest, known,
         Verdict::confirmedAgainstEarlierSnapshot()},
        {"known, no latest", [](auto &r) { r.verifiedSnapshotRevision = kEarlier; }, std::nullopt, known,
         Verdict::confirmedAgainstEarlierSnapshot()},
        {"unknown", [](auto &r) { r.verifiedSnapshotRevision = kUnknown; }, std::nullopt, known,
         Verdict::rejected(Rejection::unknownSnapshotRevision)},
        {"nothing known",
         [](auto &r) { r.verifiedSnapshotRevision = kEarlier; },
         kLatest,
         {},
         Verdict::rejected(Rejection::unknownSnapshotRevision)},
        {"schema 2", [](auto &r) { r.schemaVersion = 2; }, kLatest, known,
         Verdict::rejected(Rejection::malformed)},
        {"empty key id", [](auto &r) { r.pairingKeyID.clear(); }, kLatest, known,
         Verdict::rejected(Rejection::malformed)},
        {"129-character Mac id", [](auto &r) { r.sourceResponderDeviceID = std::string(129, 'm'); }, kLatest,
         known, Verdict::rejected(Rejection::malformed)},
        {"128 accented characters",
         [](auto &r) {
             // 128 accented characters take 384 bytes but are within the limit. The verdict is a
             // different Mac and not a malformed receipt, which proves that the length is counted
             // in characters.
             r.sourceResponderDeviceID.clear();
             for (int i = 0; i < 128; ++i)
                 r.sourceResponderDeviceID += "e\u0301";
         },
         kLatest, known, Verdict::rejected(Rejection::differentSourceMac)},
        {"key and Mac differ",
         [](auto &r) {
             // Both are wrong, and the key is the one reported, so it is compared before the Mac.
             r.pairingKeyID = "key-2";
             r.sourceResponderDeviceID = "mac-2";
         },
         kLatest, known, Verdict::rejected(Rejection::differentPairingKey)},
        {"key differs in case", [](auto &r) { r.pairingKeyID = "KEY-1"; }, kLatest, known,
         Verdict::rejected(Rejection::differentPairingKey)},
        {"Mac differs", [](auto &r) { r.sourceResponderDeviceID = "mac-2"; }, kLatest, known,
         Verdict::rejected(Rejection::differentSourceMac)},
        {"ids and date never matter",
         [](auto &r) {
             // These fields are carried along without being compared; even a completion date
             // before zero changes nothing.
             r.receiptID = kUnknown;
             r.opaquePhoneID = kUnknown;
             r.completedAt = Date{-5};
         },
         kLatest, known, Verdict::confirmed()},
    };
    for (const Case &c : cases) {
        // Every case gets its own receipt, so a change can't leak into the next one.
        CompanionPairingReceipt r = receipt();
        c.change(r);
        EXPECT_EQ(CompanionPairingReceiptPolicy::evaluate(r, "key-1", "mac-1", c.latest, c.known), c.expected)
            << c.name;
    }
}

TEST(CompanionPairingReceipt, EveryKeyIsRequired) {
    const Json written = receipt().toJson();
    EXPECT_EQ(CompanionPairingReceipt::fromJson(written), receipt());
    // Walks the keys actually written and removes each from a copy, so a field added to toJson is
    // tested without an edit here.
    for (const auto &item : written.items()) {
        Json missing = written;
        missing.erase(item.key());
        EXPECT_FALSE(decodes([&] { CompanionPairingReceipt::fromJson(missing); })) << item.key();
    }
}
