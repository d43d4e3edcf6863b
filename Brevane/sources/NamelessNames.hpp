#pragma once
// The one name of a person who has no name of their own (no card, no chat name): a short form of
// their handle, widened until nobody else in the set reads the same. A long number reads
// "••• 0101" (then five, then six trailing digits), a short code whole ("247"), an e-mail address
// by its local part ("anna", then "anna (one.example)"), a linked id by its digits like a number.
// Never a whole number or address, so the name may go to the model as it is. Handles are compared
// by AliasKey, so two spellings of one number read the same. A value whose copies share what
// they read; const use is thread-safe.
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brevane {

class NamelessNames {
  public:
    NamelessNames() = default;
    // `handles`: the people without a name; `named`: the names everyone else goes by.
    NamelessNames(const std::vector<std::string> &handles, const std::vector<std::string> &named);

    // The set of `threads` and `others` (everyone else the application knows, such as group
    // members): one whose handle has no entry in `names` (or one drawing nothing) and no name of
    // its own drawing something is nameless. Given `earlier` made of the same people and names
    // (in any order), that one is shared rather than made again.
    static NamelessNames of(const std::vector<ContactThread> &threads,
                            const std::map<std::string, std::string> &names,
                            const std::vector<ContactThread> &others = {},
                            const NamelessNames *earlier = nullptr);

    // Threads taken out of and put into those a set was made over by `of`: where each stood
    // before (`gone`) or stands after (`come`). The other threads keep their order.
    struct Change {
        struct Placed {
            const ContactThread *thread = nullptr;
            std::size_t at = 0;
        };
        std::vector<Placed> gone;
        std::vector<Placed> come;
    };
    // Whether `of` over the threads after `change`, with the same `names` and others, lists the
    // same people and names as before, so the set made before stands. Only `change` is read: it
    // must touch no key but those in `whollyGone` (keys no remaining thread carries), and each
    // key's first gone and first come must go by the same name or handle. False when not sure.
    static bool unchangedBy(const Change &change, const std::map<std::string, std::string> &names,
                            const std::unordered_set<AliasKey> &whollyGone);

    // The name of `handle`; one outside the set gets its shortest form that nobody in it reads.
    std::string nameOf(std::string_view handle) const;
    // Whether `other` is this one or a copy of it: every nameOf() answers alike.
    bool sameNamesAs(const NamelessNames &other) const { return m_made == other.m_made; }

  private:
    struct Made {
        std::unordered_map<std::string, std::string> byKey; // AliasKey storage key -> name
        std::unordered_set<std::string> taken;              // lower-cased names in use
        std::unordered_set<std::string> handles;            // one spelling a person, as given
        std::unordered_set<std::string> named;              // the names given, as given
    };
    // Whether these are the people and names this was made of.
    bool madeOf(const std::vector<std::string> &handles, const std::vector<std::string> &named) const;

    std::shared_ptr<const Made> m_made; // never changed once made: copies share it
};
} // namespace brevane
