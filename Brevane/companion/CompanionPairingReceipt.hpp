#pragma once
// The phone's report that pairing completed, and the responder's fixed judgement of it against
// its own pairing key, device and known snapshot revisions. Plain values and pure functions;
// thread-safe.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

struct CompanionPairingReceipt {
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::size_t maximumIdentifierCharacters = 128;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string receiptID;     // UUID, upper-case
    std::string opaquePhoneID; // UUID, upper-case
    std::string pairingKeyID;
    std::string sourceResponderDeviceID;
    std::string verifiedSnapshotRevision; // UUID, upper-case
    Date completedAt;

    bool operator==(const CompanionPairingReceipt &) const = default;

    // Schema 1, and a key id and a Mac id of 1 to 128 characters each.
    bool isValid() const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionPairingReceipt fromJson(const json::Json &value, const DateCodec &dates = {});
};

enum class CompanionPairingReceiptRejection {
    malformed,
    differentPairingKey,
    differentSourceMac,
    unknownSnapshotRevision
};

struct CompanionPairingReceiptVerdict {
    enum class Kind { rejected, confirmed, confirmedAgainstEarlierSnapshot };

    Kind kind = Kind::confirmed;
    std::optional<CompanionPairingReceiptRejection> rejection; // set exactly when rejected

    static CompanionPairingReceiptVerdict rejected(CompanionPairingReceiptRejection reason) {
        return {Kind::rejected, reason};
    }
    static CompanionPairingReceiptVerdict confirmed() { return {Kind::confirmed, std::nullopt}; }
    static CompanionPairingReceiptVerdict confirmedAgainstEarlierSnapshot() {
        return {Kind::confirmedAgainstEarlierSnapshot, std::nullopt};
    }

    bool operator==(const CompanionPairingReceiptVerdict &) const = default;
};

namespace CompanionPairingReceiptPolicy {

// The first failing test decides: validity, pairing key, Mac, then the latest revision and the
// known ones. Texts compare exactly; revisions as UUIDs (either letter case).
CompanionPairingReceiptVerdict evaluate(const CompanionPairingReceipt &receipt,
                                        const std::string &currentPairingKeyID,
                                        const std::string &responderDeviceID,
                                        const std::optional<std::string> &latestSnapshotRevision,
                                        const std::set<std::string> &knownSnapshotRevisions);

} // namespace CompanionPairingReceiptPolicy

} // namespace brevane
