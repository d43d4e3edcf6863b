#pragma once
// The one name of a person who has no name of their own (no card, no chat name): a short form of
// their handle, widened until nobody else in the set reads the same. A long number reads
// "••• 0101" (then five, then six trailing digits), a short code whole ("247"), an e-mail address
// by its local part ("anna", then "anna (one.example)"), a linked id by its digits like a number.
// Never a whole number or address, so the name may go to the model as it is. Handles are compared
// by AliasKey, so two spellings of one number read the same. Plain value; const use is thread-safe.
#include "Brevane/sources/ContactThread.hpp"

#include <map>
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
    // its own drawing something is nameless.
    static NamelessNames of(const std::vector<ContactThread> &threads,
                            const std::map<std::string, std::string> &names,
                            const std::vector<ContactThread> &others = {});

    // The name of `handle`; one outside the set gets its shortest form that nobody in it reads.
    std::string nameOf(std::string_view handle) const;

  private:
    std::unordered_map<std::string, std::string> m_byKey; // AliasKey storage key -> name
    std::unordered_set<std::string> m_taken;              // lower-cased names in use
};

} // namespace brevane
