// people_rows: the People tab's full recompute (overview, rows, sections) over a state of 2,500
// direct threads (1,000,000 messages), 200 group chats and 10,000 work items, with no search and
// with a one-letter search. The floor, measured in the same run: one stable sort of the same rows
// by their order key plus one substring pass over their names and previews. Target: at most 4x
// the floor and under 16 ms a keystroke; prints both. Also prints the page model's whole
// recompute (the rows as the list shows them), which a keystroke pays on top.
#include "bench/AppBenchState.hpp"
#include "bench/AppStateDoor.hpp"
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/people/KivContactsModel.hpp"
#include "LumoraKivApp/people/KivContactsRows.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace Rows = lumora::KivContactsRows;
using bench::best;

namespace {

volatile std::size_t sink = 0;

const char *const kWords[] = {"lunch", "deck", "call", "flight", "invoice", "dinner", "review", "kids"};

std::vector<brevane::RawMessage> messages(brevane::Date now, std::size_t count, std::size_t seed) {
    std::vector<brevane::RawMessage> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double age = static_cast<double>((count - i) * 3600 + seed * 97);
        out.push_back({now.adding(-age), (i + seed) % 3 == 0,
                       std::string("about the ") + kWords[(i + seed) % 8] + " tomorrow", true});
    }
    return out;
}

} // namespace

int main(int, char **argv) {
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const fs::path work = fs::temp_directory_path() / "lumora-bench-people-rows";
    fs::remove_all(work);
    const brevane::Date now = brevane::Date::now();
    bench::AppBenchState fixture(work, now);
    KivAppState &state = fixture.state;

    std::vector<brevane::ContactThread> threads;
    std::map<std::string, std::string> names;
    for (std::size_t i = 0; i < 2'500; ++i) {
        const std::string handle = "+1555" + std::to_string(1'000'000 + i);
        threads.push_back({handle, std::nullopt, std::nullopt, messages(now, 400, i)});
        names[handle] = "Person " + std::to_string(i);
    }
    std::vector<brevane::ContactThread> groups;
    for (std::size_t i = 0; i < 200; ++i)
        groups.push_back(
            {"chat" + std::to_string(i), "Group " + std::to_string(i), std::nullopt, messages(now, 60, i)});
    std::vector<brevane::KivWorkQueue::Item> items;
    for (std::size_t i = 0; i < 10'000; ++i) {
        const auto &t = i % 10 == 0 ? groups[i % groups.size()] : threads[i % threads.size()];
        items.emplace_back("reply-" + std::to_string(i), brevane::KivWorkQueue::Kind::reply, t.handleID,
                           std::nullopt, "Answer " + std::to_string(i), "reason", t.messages.back(), 1, 1);
    }
    auto decisions = state.dispositions();
    for (std::size_t i = 9; i < threads.size(); i += 10)
        decisions.mutedHandles.insert(threads[i].handleID);
    state.setDispositions(decisions);
    state.setNames(names);
    state.setThreads(threads);
    lumora::test::AppStateAccess::setGroupThreadList(state, groups);
    state.setAllWorkItems(items);
    std::printf("%zu threads, %zu groups, %zu work items (%zu visible)\n", threads.size(), groups.size(),
                items.size(), state.visibleWorkItems().size());

    constexpr int kRuns = 5;
    KivContactsModel page;
    page.setLocale("en_US");
    page.setAppState(&state);
    for (const char *search : {"", "a"}) {
        state.setRelationshipSearch(search);
        std::vector<Rows::Row> rows;
        std::size_t sections = 0;
        const double full = best(kRuns, [&] {
            const auto overview = state.relationshipOverview();
            // Moved into the sections, as the page model does.
            sections = Rows::sections(state, Rows::rows(state, state.now()), state.now()).size();
            sink = static_cast<std::size_t>(overview.relationshipCount) + sections;
        });
        rows = Rows::rows(state, state.now()); // the floor's input
        const std::string q = Rows::query(search);
        const double floor = best(kRuns, [&] {
            std::vector<std::pair<Rows::SortKey, std::size_t>> keys;
            keys.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                keys.emplace_back(Rows::sortKey(rows[i]), i);
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            std::size_t hits = 0;
            for (const auto &row : rows)
                hits += brevane::text::lower(row.name()).find(q) != std::string::npos ||
                        brevane::text::lower(row.preview()).find(q) != std::string::npos;
            sink = keys.size() + hits;
        });
        // Where the recompute goes: the state's own reads, then this tab's rules over them.
        const double people = best(kRuns, [&] { sink = state.relationships().size(); });
        const double overview =
            best(kRuns, [&] { sink = static_cast<std::size_t>(state.relationshipOverview().quietCount); });
        const double visibleWork = best(kRuns, [&] { sink = state.visibleWorkItems().size(); });
        const double model = best(kRuns, [&] { page.recompute(); });
        std::printf(
            "  state reads: relationships %.2f ms, relationshipOverview %.2f ms, visibleWorkItems %.2f ms\n",
            people * 1e3, overview * 1e3, visibleWork * 1e3);
        std::printf(
            "search \"%s\": %zu rows in %zu sections; recompute %.2f ms, floor %.2f ms, %.1fx floor%s\n",
            search, rows.size(), sections, full * 1e3, floor * 1e3, full / floor,
            full < 0.016 ? "" : " (over 16 ms)");
        std::printf("  page model recompute (rows as shown) %.2f ms%s\n", model * 1e3,
                    model < 0.016 ? "" : " (over 16 ms)");
    }
    return 0;
}
