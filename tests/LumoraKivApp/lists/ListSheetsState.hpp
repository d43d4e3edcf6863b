#pragma once
// A small state for the list sheets' models: people whose last message is a given number of days
// old, open work per person, and the decisions file read back as JSON.
#include "tests/LumoraKivApp/lists/ListsPageState.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

struct SheetPerson {
    std::string handle;
    int daysQuiet = 1;
    int openItems = 0;
    bool hasThread = true;
    bool emptyThread = false;
    bool muted = false;
};

class ListSheetsState : public ListsPageState {
  public:
    using ListsPageState::ListsPageState;

    static constexpr const char *kGroupA = "6F1B1A52-0000-4000-8000-00000000000A";
    static constexpr const char *kGroupB = "6F1B1A52-0000-4000-8000-00000000000B";

    // Threads, names ("Name <handle>"), open items and mutes for these people, replacing any before.
    void set(const std::vector<SheetPerson> &people) {
        std::vector<brevane::ContactThread> threads;
        std::map<std::string, std::string> names;
        std::vector<brevane::KivWorkQueue::Item> items;
        std::set<std::string> muted;
        for (const auto &p : people) {
            names[p.handle] = "Name " + p.handle;
            if (p.hasThread) {
                brevane::ContactThread thread{p.handle, std::nullopt, std::nullopt, {}};
                if (!p.emptyThread)
                    thread.messages.push_back(
                        {env.now.adding(-86'400.0 * p.daysQuiet), false, "Hi " + p.handle});
                threads.push_back(std::move(thread));
            }
            for (int i = 0; i < p.openItems; ++i)
                items.emplace_back(p.handle + "-item" + std::to_string(i), brevane::KivWorkQueue::Kind::reply,
                                   p.handle, std::nullopt, "Answer", "reason", brevane::RawMessage{}, 1, 1);
            if (p.muted) muted.insert(p.handle);
        }
        state().setNames(names);
        state().setThreads(threads);
        state().setAllWorkItems(items);
        decide([&](auto &d) { d.mutedHandles = muted; });
    }

    void addGroup(const std::string &id, const std::string &name, double createdAt = 0) {
        decide([&](auto &d) {
            d.relationshipGroups.push_back(
                {id, name, "star.fill", KivGroupAccent::plum, std::nullopt, brevane::Date{createdAt}});
        });
    }
    void file(const std::string &handle, const std::string &groupID) {
        decide([&](auto &d) { d.primaryGroupByHandle[handle] = groupID; });
    }

    // The decisions file as written; null when there is none.
    nlohmann::json written() const {
        std::ifstream in(decisionsFile());
        if (!in) return nullptr;
        return nlohmann::json::parse(in);
    }
};

} // namespace lumora::test
