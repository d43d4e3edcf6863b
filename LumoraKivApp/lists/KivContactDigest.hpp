#pragma once
// The contacts worth showing the model when it sorts people into lists or drafts relationship
// types, and the one-line evidence digest of each. No handle reaches the model: each offered
// contact is named by a neutral key ("c0", "c1", ...) that only handleByKey maps back, and a
// person without a safe name goes by their nameless name, as on every page.
// Pure functions over values; thread-safe.
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumora::KivContactDigest {

inline constexpr std::size_t kMaxContacts = 150;
inline constexpr std::size_t kRecentMessages = 30;
inline constexpr std::size_t kSnippets = 3;
inline constexpr std::size_t kSnippetCharacters = 120;

struct Digest {
    std::string message;                            // the user message: a heading, one line a contact
    std::map<std::string, std::string> handleByKey; // "c0" -> the first offered contact's handle
    std::size_t offered = 0;                        // number of contacts in the message
};

// Two-way threads of handles that are not spam-like, most messages first, then the newest last
// message first, otherwise in input order; at most kMaxContacts. Pointers into `threads`.
std::vector<const brevane::ContactThread *>
offeredThreads(const std::vector<brevane::ContactThread> &threads);

// "handle=<key> · <name> · <count> messages · me: ... | them: ..."
std::string line(const brevane::ContactThread &thread, const std::string &key, const Names &names,
                 const brevane::NamelessNames &nameless);

// nullopt when no contact is worth offering. `threads` and `names` are all the state's, so the
// nameless names made from them are the ones shown.
std::optional<Digest> make(const std::vector<brevane::ContactThread> &threads, const Names &names);

} // namespace lumora::KivContactDigest
