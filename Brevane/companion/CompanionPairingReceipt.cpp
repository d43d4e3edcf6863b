/*
 * Converts the pairing receipt to and from JSON and judges it against the responder's own key,
 * device and snapshot revisions. Decoding does not check validity, but evaluate does so first, so
 * a decoded receipt can be passed to it directly. The judgement keeps no state, and receiptID,
 * opaquePhoneID and completedAt have no influence on it.
 */
#include "Brevane/companion/CompanionPairingReceipt.hpp"

#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace CJ = JsonFields;

namespace {
// The length comes from text::characterCount and not from size(), so the limit is not one of
// bytes.
bool isIdentifier(const std::string &text) {
    return !text.empty() &&
           text::characterCount(text) <= CompanionPairingReceipt::maximumIdentifierCharacters;
}
} // namespace

bool CompanionPairingReceipt::isValid() const {
    return schemaVersion == currentSchemaVersion && isIdentifier(pairingKeyID) &&
           isIdentifier(sourceResponderDeviceID);
}

json::Json CompanionPairingReceipt::toJson(const DateCodec &dates) const {
    return {{"schemaVersion", schemaVersion},
            {"receiptID", CJ::writeUUID(receiptID)},
            {"opaquePhoneID", CJ::writeUUID(opaquePhoneID)},
            {"pairingKeyID", pairingKeyID},
            {"sourceResponderDeviceID", sourceResponderDeviceID},
            {"verifiedSnapshotRevision", CJ::writeUUID(verifiedSnapshotRevision)},
            {"completedAt", dates.encode(completedAt)}};
}

CompanionPairingReceipt CompanionPairingReceipt::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    return {CJ::getInt(o, "schemaVersion"),
            CJ::getUUID(o, "receiptID"),
            CJ::getUUID(o, "opaquePhoneID"),
            CJ::getString(o, "pairingKeyID"),
            CJ::getString(o, "sourceResponderDeviceID"),
            CJ::getUUID(o, "verifiedSnapshotRevision"),
            CJ::getDate(o, "completedAt", dates)};
}

namespace CompanionPairingReceiptPolicy {

CompanionPairingReceiptVerdict evaluate(const CompanionPairingReceipt &receipt,
                                        const std::string &currentPairingKeyID,
                                        const std::string &responderDeviceID,
                                        const std::optional<std::string> &latestSnapshotRevision,
                                        const std::set<std::string> &knownSnapshotRevisions) {
    using Rejection = CompanionPairingReceiptRejection;
    using Verdict = CompanionPairingReceiptVerdict;
    // Validity comes before the comparisons, so an empty pairing key id is malformed even if the
    // current key id is empty too.
    if (!receipt.isValid()) return Verdict::rejected(Rejection::malformed);
    if (receipt.pairingKeyID != currentPairingKeyID) return Verdict::rejected(Rejection::differentPairingKey);
    if (receipt.sourceResponderDeviceID != responderDeviceID)
        return Verdict::rejected(Rejection::differentSourceMac);
    // UUID values: the letter case of their text does not matter.
    const std::string verified = text::upper(receipt.verifiedSnapshotRevision);
    // The latest revision is tested before the known ones, so a revision that is both gives
    // confirmed and not the earlier-snapshot verdict. Without a latest revision only the known
    // ones can confirm.
    if (latestSnapshotRevision && text::upper(*latestSnapshotRevision) == verified)
        return Verdict::confirmed();
    // Scans the set instead of using find, which compares exact text and would miss an entry
    // stored in another letter case.
    for (const std::string &known : knownSnapshotRevisions)
        if (text::upper(known) == verified) return Verdict::confirmedAgainstEarlierSnapshot();
    return Verdict::rejected(Rejection::unknownSnapshotRevision);
}

} // namespace CompanionPairingReceiptPolicy

} // namespace brevane
