/*
 * Builds a demo workspace in memory from fixed tables, in two halves that are made separately but
 * belong together. One half turns the canned histories into message threads and runs the work
 * queue over them; the other fills in the groups, reminders and saved lists a user would have
 * made. The contact handle ties them: both halves get it through handle(n), so a reminder or group
 * membership points at a thread of the same number. Dates are stored as offsets and added to the
 * caller's now, so both halves should be given the same now to fit each other.
 */
#include "LumoraKivApp/shell/KivSampleData.hpp"

#include "LumoraKivApp/state/KivSampleNames.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

#include <array>
#include <string>
#include <vector>

namespace lumora::KivSampleData {

namespace {

// Offsets are plain seconds, so a table entry of -7 * kHour becomes -25,200, seven hours before
// now.
constexpr double kDay = 86'400;
constexpr double kHour = 3'600;

// One message of the table. The text points at a string literal, which lives as long as the
// program, so nothing has to own or free it.
struct Line {
    double offset; // seconds from now
    bool fromMe;
    const char *text;
};

// One history per contact, in contact order, oldest first.
const std::array<std::vector<Line>, 8> &histories() {
    // Built on the first call and shared by later ones. That works for any now because the table
    // holds offsets, not dates. The outer brace pair is the array and the inner one its elements,
    // so a further contact needs the array size changed as well.
    static const std::array<std::vector<Line>, 8> lines{{
        {{-40 * kDay, true, "Following up from yesterday"},
         {-32 * kDay, true, "Great meeting you"},
         {-28 * kDay, false, "Likewise"},
         {-24 * kDay, true, "Casting loved the callback and wants a self tape"},
         {-21 * kDay, false, "Great, I'll prep for the audition"},
         {-19 * kDay, true, "Sending the treatment"},
         {-7 * kHour, false, "Could you send the revised deck before our 3pm?"}},
        {{-48 * kDay, true, "Good connecting"},
         {-40 * kDay, true, "Let's catch up"},
         {-35 * kDay, false, "Absolutely"},
         {-29 * kDay, true, "The client booking is moving quickly"},
         {-27 * kDay, false, "Casting expects a callback"},
         {-22 * kDay, true, "Great"},
         {-4 * kDay, false, "Do you have time Friday to talk through the offer?"}},
        {{-60 * kDay, true, "Good seeing you"},
         {-52 * kDay, false, "You too"},
         {-31 * kDay, true, "Let's get it done"},
         {-20 * kDay, false, "Coach moved practice after the game"},
         {-18 * kDay, true, "I'll update the training and workout plan"},
         {-3 * kDay, false, "Any update on training?"},
         {-31 * kHour, true, "I'll share the revised training plan tomorrow"}},
        {{-90 * kDay, true, "Intro was helpful"},
         {-80 * kDay, false, "Glad"},
         {-45 * kDay, true, "Thank you"},
         {-18 * kDay, true, "The sponsor approved the campaign"},
         {-17 * kDay, false, "The brand still needs one deliverable"},
         {-2 * kHour, true, "Talk soon"}},
        {{-120 * kDay, true, "Great introduction"},
         {-110 * kDay, false, "Likewise"},
         {-80 * kDay, true, "Let's keep in touch"},
         {-12 * kDay, false, "The editor wants an interview for the feature story"},
         {-11 * kDay, true, "Connecting the publicist before the podcast"},
         {-10 * kDay, false, "Perfect"}},
        {{-150 * kDay, true, "Thanks for your help"},
         {-140 * kDay, false, "Of course"},
         {-90 * kDay, true, "Checking in"},
         {-16 * kDay, false, "The lawyer revised the contract terms"},
         {-15 * kDay, true, "I'll review the agreement and commission language"},
         {-14 * kDay, false, "Sounds good"}},
        {{-70 * kDay, true, "Welcome aboard"},
         {-66 * kDay, false, "Excited"},
         {-40 * kDay, true, "Great work"},
         {-9 * kDay, false, "The audition turned into a callback"},
         {-8 * kDay, true, "Casting wants another self tape from the client"},
         {-7 * kDay, false, "On it"}},
        {{-55 * kDay, true, "Great to meet"},
         {-50 * kDay, false, "You too"},
         {-30 * kDay, true, "Following up"},
         {-6 * kDay, false, "The sponsor is excited about the activation"},
         {-5 * kDay, true, "Sending the brand campaign deck"},
         {-4 * kDay, false, "Perfect"}},
    }};
    return lines;
}

// Contact numbers count from 1 here, and the same number selects the history at n - 1. The result
// is an owned copy, ready to be stored in a thread or a reminder.
std::string handle(std::size_t n) { return std::string(KivSampleNames::contact(n).handle); }
std::string firstName(std::size_t n) { return std::string(KivSampleNames::contact(n).firstName); }

// The prefix leaves room for exactly one digit: 3 gives an id ending in 000000000003. A number of
// 10 or more would make the last block too long for a UUID. The ids are the same on every call,
// which lets the memberships below refer to the groups.
std::string groupID(int n) { return "A0000000-0000-0000-0000-00000000000" + std::to_string(n); }

} // namespace

KivAppStateTypes::Analysis make(brevane::Date now) {
    KivAppStateTypes::Analysis analysis;
    // Goes by the number of contacts, not of histories. A ninth contact without a ninth history
    // would make at(8) throw std::out_of_range rather than read past the table.
    for (std::size_t n = 1; n <= KivSampleNames::contacts.size(); ++n) {
        const auto &person = KivSampleNames::contact(n);
        const std::string name = std::string(person.firstName) + " " + std::string(person.lastName);
        brevane::ContactThread thread{handle(n), name, std::nullopt, {}};
        // Keeps the table's order, so the messages go into the thread oldest first.
        for (const auto &line : histories().at(n - 1))
            thread.messages.push_back(
                brevane::RawMessage{now.adding(line.offset), line.fromMe, line.text, true});
        // Must come before the push_back: the move hands the thread's strings away, and its handle
        // could not be relied on afterwards.
        analysis.names.emplace(thread.handleID, name);
        analysis.threads.push_back(std::move(thread));
    }
    // Runs once all threads and names are in place, because the queue takes the whole set. The
    // work items are thus found in the sample texts, not written by hand, and editing a text can
    // change them.
    analysis.workItems = brevane::KivWorkQueue::items(analysis.threads, analysis.names, now, 50);
    analysis.sourceModifiedAt = now;
    return analysis;
}

// Refers to the same contacts as make() by number, but reads nothing from its result, so the two
// can be called in either order.
KivDispositionStore::State dispositions(brevane::Date now) {
    using Category = KivRelationshipGroup::Category;
    KivDispositionStore::State state;
    state.relationshipGroups = {
        {groupID(1), "Talent & Clients", "star.fill", KivGroupAccent::plum, Category::talent,
         now.adding(-500)},
        {groupID(2), "Sports & Performance", "figure.run", KivGroupAccent::forest, Category::sports,
         now.adding(-400)},
        {groupID(3), "Brands & Partners", "sparkles", KivGroupAccent::coral, Category::brands,
         now.adding(-300)},
        {groupID(4), "Media & Publicity", "mic.fill", KivGroupAccent::ocean, Category::media,
         now.adding(-200)},
        {groupID(5), "Business & Legal", "briefcase.fill", KivGroupAccent::amber, Category::business,
         now.adding(-100)},
    };
    // The first date of each row lies ahead of now, by 5 hours, 2 days and 6 days (18,000, 172,800
    // and 518,400 seconds); the second lies behind it.
    state.reminders = {
        {brevane::makeUUID(), handle(4), "Check in before " + firstName(4) + "'s flight", now.adding(18'000),
         now.adding(-86'400), std::nullopt},
        {brevane::makeUUID(), handle(1), "Ask " + firstName(1) + " how the launch landed",
         now.adding(172'800), now.adding(-3'600), std::nullopt},
        {brevane::makeUUID(), handle(2), "Reconnect after " + firstName(2) + "'s board meeting",
         now.adding(518'400), now.adding(-7'200), std::nullopt},
    };
    // Contact 8 has no entry, so the sample also holds a person without a primary group. Each
    // group id used here must be one of the five created above.
    state.primaryGroupByHandle = {
        {handle(1), groupID(1)}, {handle(2), groupID(1)}, {handle(7), groupID(1)}, {handle(3), groupID(2)},
        {handle(4), groupID(3)}, {handle(5), groupID(4)}, {handle(6), groupID(5)},
    };
    // Unlike the reminders, these lists have fixed ids, so they are the same on every call.
    state.savedSmartLists = {
        {"B0000000-0000-0000-0000-000000000001", "Needs me today", "Who needs me today?", std::nullopt,
         now.adding(-60), KivNamedBy::ours},
        {"B0000000-0000-0000-0000-000000000002", "Quiet for 30+ days",
         "People I haven't spoken to in 30 days", std::nullopt, now.adding(-30), KivNamedBy::ours},
    };
    state.groupingOnboardingCompleted = true;
    return state;
}

// Hands over the two functions, not their results: nothing is built until the receiver calls them
// with a now of its own.
KivSampleWorkspace workspace() { return KivSampleWorkspace{&make, &dispositions}; }

} // namespace lumora::KivSampleData
