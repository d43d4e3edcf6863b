// The user's decisions on open work (done, dismissed, snoozed, muted), the visible work they
// leave, and the hand-off of a draft text to Messages or WhatsApp.
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivVisibleWork.hpp"

#include "Brevane/sources/WhatsAppSource.hpp"

#include <QUrl>

#include <algorithm>
#include <string_view>

namespace KivWorkLedger = brevane::KivWorkLedger;
using Item = brevane::KivWorkQueue::Item;

namespace {

// Percent-encodes every byte outside ASCII letters, digits and `allowed` (upper-case hex), so
// non-ASCII text goes as its UTF-8 bytes.
std::string percentEncoded(std::string_view text, std::string_view allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be negative and its shift would index
        // before kHex; as unsigned, both halves give 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || allowed.find(c) != std::string_view::npos;
        if (plain) {
            out.push_back(c);
        } else {
            // "é" is the bytes C3 A9 and becomes "%C3%A9"; a space, 20 in hex, becomes "%20".
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

// The query-allowed characters other than letters and digits, without "&" and "+", which would
// end or alter the body.
constexpr std::string_view kBodyAllowed = "!$'()*,-./:;=?@_~";
constexpr std::string_view kHandleAllowed = "+@.";

} // namespace

bool lumora::KivVisibleWork::shows(const KivAppState &state, const Item &item, brevane::Date now) {
    return shows(state.dispositions(), state.privateChannelHandleIDs(), item, now);
}

std::vector<Item> KivAppState::visibleWorkItems() const {
    const brevane::Date now = m_clock();
    std::vector<Item> visible;
    for (const auto &item : m_allWorkItems)
        if (lumora::KivVisibleWork::shows(*this, item, now)) visible.push_back(item);
    return visible;
}

// Looks only at the snooze times and not at shows(), so a snoozed item of a muted contact counts
// too. An entry whose time has come may still be in the map but no longer counts.
int KivAppState::snoozedCount() const {
    const brevane::Date now = m_clock();
    return static_cast<int>(
        std::count_if(m_allWorkItems.begin(), m_allWorkItems.end(), [&](const Item &item) {
            const auto snoozed = m_dispositions.snoozedUntil.find(item.id);
            return snoozed != m_dispositions.snoozedUntil.end() && snoozed->second > now;
        }));
}

std::vector<Item> KivAppState::openLoops(const std::string &handleID) const {
    auto items = visibleWorkItems();
    std::erase_if(items, [&handleID](const Item &item) { return item.handleID != handleID; });
    return items;
}

void KivAppState::markDone(const Item &item) {
    closeObligation(item, KivWorkLedger::Status::done);
    usageEvent("kiv_work_action", "done");
}

void KivAppState::dismiss(const Item &item) {
    closeObligation(item, KivWorkLedger::Status::dismissed);
    usageEvent("kiv_work_action", "dismissed");
}

// A second snooze replaces the earlier time. Unlike done and dismissed, it touches this one item's
// ID and leaves the completed and rejected sets alone.
void KivAppState::snooze(const Item &item, brevane::Date until) {
    m_dispositions.snoozedUntil.insert_or_assign(item.id, until);
    dispositionsDidChange();
    saveDispositions();
    recordDecision(item, KivWorkLedger::Status::snoozed);
    usageEvent("kiv_work_action", "snoozed");
}

void KivAppState::setMuted(const std::string &handleID, bool muted) {
    if (muted)
        m_dispositions.mutedHandles.insert(handleID);
    else
        m_dispositions.mutedHandles.erase(handleID);
    dispositionsDidChange();
    saveDispositions();
    usageEvent("kiv_work_action", muted ? "muted" : "unmuted");
}

// Closes the item together with the IDs that closing() reports for it. Each goes into one of the
// two sets and out of the other, so a later choice replaces an earlier one, and its snooze is
// dropped. A status other than done counts as rejected.
void KivAppState::closeObligation(const Item &item, KivWorkLedger::Status status) {
    const bool done = status == KivWorkLedger::Status::done;
    auto outcome = KivWorkLedger::closing(item, status, m_allWorkItems, m_workLedger, m_clock());
    auto &d = m_dispositions;
    for (const auto &id : outcome.affectedIDs) {
        (done ? d.completedIDs : d.rejectedIDs).insert(id);
        (done ? d.rejectedIDs : d.completedIDs).erase(id);
        d.snoozedUntil.erase(id);
    }
    // Replaces the whole ledger, built by closing() from the current one. It is in place before
    // dispositionsDidChange(), so whatever reads the state there finds decisions and ledger in
    // step.
    m_workLedger = std::move(outcome.entries);
    dispositionsDidChange();
    saveDispositions();
    saveWorkLedger();
}

// Changes the entry with the item's ID, or adds one if there is none, so deciding again on an item
// does not add a second entry.
void KivAppState::recordDecision(const Item &item, KivWorkLedger::Status status) {
    const brevane::Date now = m_clock();
    const auto entry = std::find_if(m_workLedger.begin(), m_workLedger.end(),
                                    [&item](const KivWorkLedger::Entry &e) { return e.id == item.id; });
    if (entry != m_workLedger.end()) {
        entry->status = status;
        entry->statusAt = now;
    } else {
        m_workLedger.emplace_back(item, status, now, std::nullopt);
    }
    saveWorkLedger();
}

void KivAppState::saveWorkLedger() {
    // In demo mode the ledger changes in memory but is not written.
    if (m_flags.isDemoMode) return;
    // Only the file is pruned; memory keeps every entry until the next analysis.
    KivWorkLedger::save(KivWorkLedger::prune(m_workLedger, m_clock()), m_paths.supportFolder);
}

// Returns false for a group, for an invalid sms link and when no openLink is set; otherwise the
// result is openLink's own. An empty body still opens the conversation but isn't counted as a
// draft.
bool KivAppState::openMessages(const std::string &handleID, const std::string &body) {
    if (m_groupHandleIDs.contains(handleID)) return false;
    if (m_whatsappOnlyHandles.contains(handleID)) {
        if (!body.empty()) usageEvent("kiv_action_created", "draft_to_whatsapp");
        const auto link = brevane::WhatsAppSource::sendURL(handleID, body);
        return openLink && openLink(link.value_or("whatsapp://"));
    }
    // A body of "Hi & bye" goes as "Hi%20%26%20bye", so its "&" stays part of the text.
    const std::string link =
        "sms:" + percentEncoded(handleID, kHandleAllowed) + "&body=" + percentEncoded(body, kBodyAllowed);
    // Strict mode rejects a malformed link rather than mending it; checking before the usage event
    // keeps a rejected link from being counted.
    if (!QUrl(QString::fromStdString(link), QUrl::StrictMode).isValid()) return false;
    if (!body.empty()) usageEvent("kiv_action_created", "draft_to_messages");
    return openLink && openLink(link);
}
