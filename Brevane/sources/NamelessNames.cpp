#include "Brevane/sources/NamelessNames.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/sources/AliasKey.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace brevane {

namespace {

constexpr std::string_view kHidden = "\u2022\u2022\u2022 ";
constexpr std::size_t kShortCodeDigits = 6;

// The names a handle may read as, shortest first.
std::vector<std::string> forms(std::string_view handle) {
    const std::string trimmed = text::trim(handle);
    const auto at = trimmed.find('@');
    const std::string local = trimmed.substr(0, at);
    const std::string numerals = text::digits(at == std::string::npos ? trimmed : local);
    // A number, or an id made of one before its "@" (a linked id).
    const bool numeric = !numerals.empty() && AliasKey::canonical(local).kind == AliasKey::Kind::phone;
    const std::size_t count = text::characterCount(numerals);
    if (numeric && count <= kShortCodeDigits) return {numerals};
    if (numeric || (at == std::string::npos && count > kShortCodeDigits)) {
        std::vector<std::string> out;
        for (std::size_t shown = 4; shown <= kShortCodeDigits; ++shown)
            out.push_back(std::string(kHidden) + text::suffix(numerals, shown));
        return out;
    }
    if (at != std::string::npos && at > 0) return {local, local + " (" + trimmed.substr(at + 1) + ")"};
    return {trimmed.empty() ? std::string("Unknown") : trimmed};
}

// What a person first listed under their key brings to the set: the name they go by (their names
// entry before their own), or their handle when that draws nothing.
struct Listed {
    bool named = false;
    const std::string *text = nullptr;

    bool operator==(const Listed &other) const { return named == other.named && *text == *other.text; }
};

Listed listed(const ContactThread &thread, const std::map<std::string, std::string> &names) {
    const auto known = names.find(thread.handleID);
    const std::string *name = known != names.end() ? &known->second
                              : thread.displayName ? &*thread.displayName
                                                   : nullptr;
    if (name && !text::drawsNothing(*name)) return {true, name};
    return {false, &thread.handleID};
}

} // namespace

NamelessNames::NamelessNames(const std::vector<std::string> &handles, const std::vector<std::string> &named) {
    auto made = std::make_shared<Made>();
    made->named.insert(named.begin(), named.end());
    for (const auto &name : made->named)
        made->taken.insert(text::lower(text::trim(name)));
    // One entry a person: spellings of one handle share a key. In key order, which numbers
    // those still alike at the end.
    struct Person {
        std::string key;
        std::vector<std::string> forms;
        std::size_t level = 0;
        std::vector<std::string> lowered; // of forms[0..level], each case-mapped once; never moved

        const std::string &lowerForm() {
            while (lowered.size() <= level)
                lowered.push_back(text::lower(forms[lowered.size()]));
            return lowered[level];
        }
    };
    std::vector<Person> people;
    {
        std::unordered_set<std::string> keys;
        for (const auto &handle : handles) {
            std::string key = AliasKey::canonical(handle).storageKey();
            if (!keys.insert(key).second) continue;
            made->handles.insert(handle);
            people.push_back({std::move(key), forms(handle), 0, {}});
            people.back().lowered.reserve(people.back().forms.size());
        }
    }
    std::sort(people.begin(), people.end(), [](const Person &a, const Person &b) { return a.key < b.key; });
    // Everyone who shares a form with someone else (or with a name) moves to a longer one, until
    // nobody shares or no longer form is left. The forms are read in place: each is made once.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byForm;
    for (bool moved = true; moved;) {
        moved = false;
        byForm.clear();
        for (std::size_t i = 0; i < people.size(); ++i)
            byForm[people[i].lowerForm()].push_back(i);
        for (const auto &[form, at] : byForm) {
            if (at.size() < 2 && !made->taken.contains(std::string(form))) continue;
            for (const std::size_t i : at) {
                auto &person = people[i];
                if (person.level + 1 < person.forms.size()) {
                    ++person.level;
                    moved = true;
                }
            }
        }
    }
    // Those still alike are told apart by their order, which is stable for the set.
    std::vector<std::string> taken; // the names given, lower-cased
    taken.reserve(people.size());
    for (const auto &[view, at] : byForm) {
        const std::string form(view);
        const bool isAName = made->taken.contains(form);
        const bool shared = at.size() > 1 || isAName;
        for (std::size_t n = 0; n < at.size(); ++n) {
            auto &person = people[at[n]];
            std::string name = person.forms[person.level];
            if (shared) {
                const std::string number = " (" + std::to_string(n + (isAName ? 2 : 1)) + ")";
                name += number;
                taken.push_back(form + number); // a digit and brackets have no case
            } else {
                taken.push_back(form);
            }
            made->byKey.emplace(std::move(person.key), std::move(name));
        }
    }
    for (auto &name : taken)
        made->taken.insert(std::move(name));
    m_made = std::move(made);
}

bool NamelessNames::madeOf(const std::vector<std::string> &handles,
                           const std::vector<std::string> &named) const {
    // `of` lists each person once, so as many handles, each one known, are the same people.
    if (!m_made || handles.size() != m_made->handles.size()) return false;
    for (const auto &handle : handles)
        if (!m_made->handles.contains(handle)) return false;
    std::unordered_set<std::string_view> given;
    given.reserve(named.size());
    for (const auto &name : named) {
        if (!m_made->named.contains(name)) return false;
        given.insert(name);
    }
    return given.size() == m_made->named.size();
}

NamelessNames NamelessNames::of(const std::vector<ContactThread> &threads,
                                const std::map<std::string, std::string> &names,
                                const std::vector<ContactThread> &others, const NamelessNames *earlier) {
    std::vector<std::string> nameless;
    std::vector<std::string> named;
    for (const auto &[handle, name] : names)
        if (!text::drawsNothing(name)) named.push_back(name);
    // A person listed twice (a thread and again among the others) counts once, as first listed. Keys
    // are alike exactly when their storage keys are, without making those.
    std::unordered_set<AliasKey> seen;
    seen.reserve(threads.size() + others.size());
    for (const auto *list : {&threads, &others})
        for (const auto &thread : *list) {
            if (!seen.insert(AliasKey::canonical(thread.handleID)).second) continue;
            const auto [isNamed, entry] = listed(thread, names);
            (isNamed ? named : nameless).push_back(*entry);
        }
    if (earlier && earlier->madeOf(nameless, named)) return *earlier;
    return {nameless, named};
}

bool NamelessNames::unchangedBy(const Change &change, const std::map<std::string, std::string> &names,
                                const std::unordered_set<AliasKey> &whollyGone) {
    // A key no remaining thread carries is first listed by its first gone before and by its first
    // come after, never by the others (threads come first); every other key by whom it was.
    struct Firsts {
        const Change::Placed *gone = nullptr;
        const Change::Placed *come = nullptr;
    };
    std::unordered_map<AliasKey, Firsts> byKey;
    const auto note = [&](const std::vector<Change::Placed> &list, const Change::Placed *Firsts::*first) {
        for (const auto &placed : list) {
            auto key = AliasKey::canonical(placed.thread->handleID);
            if (!whollyGone.contains(key)) return false;
            const Change::Placed *&at = byKey[std::move(key)].*first;
            if (!at || placed.at < at->at) at = &placed;
        }
        return true;
    };
    if (!note(change.gone, &Firsts::gone) || !note(change.come, &Firsts::come)) return false;
    // One only gone or only come hands the key to or takes it from the others, unread here.
    return std::all_of(byKey.begin(), byKey.end(), [&names](const auto &entry) {
        const auto &[gone, come] = entry.second;
        return gone && come && listed(*gone->thread, names) == listed(*come->thread, names);
    });
}

std::string NamelessNames::nameOf(std::string_view handle) const {
    const Made *made = m_made.get(); // none: made of nobody
    if (made)
        if (const auto known = made->byKey.find(AliasKey::canonical(handle).storageKey());
            known != made->byKey.end())
            return known->second;
    const auto taken = [made](const std::string &name) {
        return made && made->taken.contains(text::lower(name));
    };
    const auto ladder = forms(handle);
    for (const auto &form : ladder)
        if (!taken(form)) return form;
    for (std::size_t n = 2;; ++n) {
        std::string name = ladder.back() + " (" + std::to_string(n) + ")";
        if (!taken(name)) return name;
    }
}

} // namespace brevane
