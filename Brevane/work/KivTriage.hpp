#pragma once
// The triage gate's records and rules: which changed conversations go to the small model, the
// JSON that describes them, the instructions, and how the answer becomes one decision per
// conversation. Stateless; every function is pure and thread-safe.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"

namespace brevane::KivTriage {

enum class Action { wake, note, ignore };

// "wake", "note", "ignore".
std::string_view rawValue(Action action);
// Exactly the three words, case included; anything else is nullopt.
std::optional<Action> actionFromRaw(std::string_view raw);

struct Decision {
    std::string handleID;
    Action action = Action::wake;
    std::string reason; // at most 200 characters
    bool operator==(const Decision &) const = default;
};

struct Payload {
    std::string body;                               // the JSON text sent as the user message
    std::map<std::string, std::string> handleByKey; // "t0" -> the first conversation's handle
    bool operator==(const Payload &) const = default;
};

inline constexpr std::size_t kWindowMessages = 12;
inline constexpr std::size_t kTextCharacters = 200;
inline constexpr std::size_t kReasonCharacters = 200;
inline constexpr std::string_view kMissingReason = "triage response missing this conversation";
inline constexpr std::string_view kEmptyTextPlaceholder = "[attachment or non-text message]";

// The changed, recent, two-sided, not spam-like threads, whole and in input order.
std::vector<ContactThread> candidates(const std::vector<ContactThread> &threads,
                                      const std::set<std::string> &changed, Date now, double lookbackDays);

// Conversations are named "t0", "t1", ... and speakers "THEM"/"YOU"; the handle is never sent
// and the "person" label is never a phone number or e-mail address: a person without a safe
// name goes by their name in `nameless`. nullopt for no threads.
std::optional<Payload> makePayload(const std::vector<ContactThread> &threads,
                                   const std::map<std::string, std::string> &names, Date now,
                                   const NamelessNames &nameless = {});

std::string systemPrompt(Date now);

// Exactly one decision per distinct handle of handleByKey, sorted by handle; never fails.
std::vector<Decision> decisions(std::string_view answer,
                                const std::map<std::string, std::string> &handleByKey);

// Strips a leading Markdown code fence the way the gate and the heartbeat read answers:
// trimmed, and when the text starts with three backticks every "```json" and then every
// "```" removed and the rest trimmed again.
std::string strippingCodeFence(std::string_view text);

// ISO-8601 internet date-time to the whole second in the current local zone with its offset
// ("2026-05-01T09:30:00+02:00"; "Z" when the offset is zero).
std::string iso8601Local(Date date);

// The label a model sees for a person: the known name, else the thread's display name, when
// neither is or holds a phone number, e-mail address or the handle; else `fallback` (the
// person's nameless name, safe as it is).
std::string modelSafePerson(std::string_view handle, const std::optional<std::string> &knownName,
                            const std::optional<std::string> &displayName, std::string_view fallback);

} // namespace brevane::KivTriage
