/*
 * Boils many conversations down to one set of yearly figures and maps that set to and from JSON.
 * compute first narrows each conversation to the period, then walks the conversations once:
 * counts, streak and double texts are settled there, while the user's own messages, texts and
 * reply gaps are pooled. Medians, rates, the hour histogram and emoji are drawn from those pools
 * after the walk, so they describe the user across all conversations and not one thread. toJson
 * and fromJson must agree on key names and on the date codec for a value to survive the round
 * trip.
 */
#include "Brevane/reports/WrappedStats.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "Brevane/foundation/Text.hpp"
#include "Brevane/reports/Activity.hpp"
#include "Brevane/reports/Figures.hpp"
#include "Brevane/reports/Metrics.hpp"

namespace brevane {

namespace {

// One conversation's messages inside the period: the thread's own list when all of it lies
// inside (no copy), else the kept copies.
struct Scoped {
    // Points into the caller's list, so a Scoped must not outlive the threads it was made from.
    const ContactThread *thread = nullptr;
    std::vector<RawMessage> copy;
    bool whole = false;
    // The reference leads either into the thread or into this object, so both must stay alive
    // while it is used.
    const std::vector<RawMessage> &messages() const { return whole ? thread->messages : copy; }
};

std::vector<Scoped> scope(const std::vector<ContactThread> &threads, const DateInterval &interval) {
    std::vector<Scoped> out;
    for (const ContactThread &thread : threads) {
        Scoped scoped{&thread, {}, false};
        const auto &all = thread.messages;
        // One message outside the period is enough to fall back to copying. An empty thread passes
        // this test too and is dropped by the emptiness check below.
        if (std::all_of(all.begin(), all.end(),
                        [&](const RawMessage &m) { return interval.contains(m.date); })) {
            scoped.whole = true;
        } else {
            for (const RawMessage &m : all)
                if (interval.contains(m.date)) scoped.copy.push_back(m);
        }
        if (!scoped.messages().empty()) out.push_back(std::move(scoped));
    }
    return out;
}

// Longest run of consecutive calendar days among a conversation's days.
std::int64_t bestRun(const std::vector<RawMessage> &messages, const Calendar &calendar,
                     std::map<std::int64_t, Date> &dayStarts) {
    std::vector<std::int64_t> days;
    days.reserve(messages.size());
    for (const RawMessage &m : messages)
        days.push_back(calendar.dayNumber(m.date));
    // Sorting comes first because unique removes only neighbouring repeats. Each day must be left
    // once, or two messages of one day would be 0 days apart and break the run.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    auto startOf = [&](std::int64_t day) {
        // The day's start is worked out only on its first use. The map is shared by all
        // conversations, which often touch the same days.
        auto [it, inserted] = dayStarts.try_emplace(day);
        if (inserted) it->second = calendar.startOfDayNumber(day);
        return it->second;
    };
    // Starts at 1 because scope lets through only conversations with a message. Days 10, 11, 12
    // and 14 take current through 2, 3 and back to 1, so the result is 3.
    std::int64_t best = 1, current = 1;
    for (std::size_t i = 1; i < days.size(); ++i) {
        // The calendar decides whether two days are neighbours; the difference of the day numbers
        // is not relied on.
        if (calendar.daysBetween(startOf(days[i - 1]), startOf(days[i])) == 1) {
            best = std::max(best, ++current);
        } else {
            current = 1;
        }
    }
    return best;
}

WrappedStats::ContactCount contactCount(const ContactThread &thread, std::int64_t count) {
    return {thread.handleID, thread.displayName, count};
}

} // namespace

WrappedStats WrappedStats::compute(const std::vector<ContactThread> &threads, DateInterval interval,
                                   const Calendar &calendar) {
    WrappedStats s;
    s.interval = interval;
    // Its entries may refer straight to the messages in threads, so threads has to stay unchanged
    // until the end of this method.
    const std::vector<Scoped> period = scope(threads, interval);

    std::vector<RawMessage> mine;
    std::vector<std::string> myTexts;
    std::unordered_map<std::int64_t, std::int64_t> perDay;
    std::map<std::int64_t, Date> dayStarts;
    std::vector<double> myGaps;
    std::int64_t sessions = 0, mySessions = 0;
    std::int64_t bestStreak = 0, mostDoubleTexts = 0;

    for (const Scoped &conversation : period) {
        const auto &messages = conversation.messages();
        const ContactThread &thread = *conversation.thread;
        TopContact top{thread.handleID, thread.displayName, static_cast<std::int64_t>(messages.size()), 0, 0};
        for (const RawMessage &m : messages) {
            // Counted before the sender is looked at, so received messages weigh in the busiest
            // day as well, summed over all conversations.
            ++perDay[calendar.dayNumber(m.date)];
            if (!m.isFromMe) continue;
            ++top.sent;
            mine.push_back(m);
            myTexts.push_back(m.text);
        }
        top.received = top.count - top.sent;
        s.totalMessages += top.count;
        s.topContacts.push_back(std::move(top));

        const std::int64_t run = bestRun(messages, calendar, dayStarts);
        // The strict comparison leaves a tie with the conversation that comes first in the input.
        if (!s.longestStreak || run > bestStreak) {
            bestStreak = run;
            s.longestStreak = contactCount(thread, run);
        }
        const std::int64_t doubleTexts = Metrics::myDoubleTextCount(messages);
        // The mark to beat starts at 0, so nobody is champion without at least one double text,
        // and a tie stays with the earlier conversation.
        if (doubleTexts > mostDoubleTexts) {
            mostDoubleTexts = doubleTexts;
            s.doubleTextChampion = contactCount(thread, doubleTexts);
        }
        // Gaps are pooled and not reduced per thread, so the median is taken over single replies
        // and a busy conversation weighs more than a quiet one.
        const auto gaps = Metrics::replyGaps(messages, true);
        myGaps.insert(myGaps.end(), gaps.begin(), gaps.end());
        for (const auto &session : Metrics::sessions(messages, kSessionGapSeconds)) {
            ++sessions;
            // The sender of a session's first message is the one who opened it.
            if (session.front().isFromMe) ++mySessions;
        }
    }
    // The loop keeps even a run of one day; it is dropped here, once the best of all conversations
    // is known.
    if (bestStreak < kShortestStreak) s.longestStreak.reset();

    s.peopleCount = static_cast<std::int64_t>(period.size());
    s.sentCount = static_cast<std::int64_t>(mine.size());
    s.receivedCount = s.totalMessages - s.sentCount;
    // Stable, so people with equal counts keep their input order. The cut to kTopContacts has to
    // follow the sort, while peopleCount still counts everyone in the period.
    std::stable_sort(s.topContacts.begin(), s.topContacts.end(),
                     [](const TopContact &a, const TopContact &b) { return a.count > b.count; });
    if (s.topContacts.size() > kTopContacts) s.topContacts.resize(kTopContacts);

    // An unordered map has no fixed order, so a tie needs its own rule: with 40 messages on both
    // day 7 and day 5, day 5 wins whichever is met first.
    std::optional<std::pair<std::int64_t, std::int64_t>> busiest; // day number, count
    for (const auto &[day, count] : perDay)
        if (!busiest || count > busiest->second || (count == busiest->second && day < busiest->first))
            busiest = {day, count};
    if (busiest) s.busiestDay = DayCount{calendar.startOfDayNumber(busiest->first), busiest->second};

    s.myMedianReplySeconds = Metrics::median(std::move(myGaps));
    // Three of four sessions opened by the user give 0.75. Without a session the rate stays
    // absent, which also avoids dividing by zero.
    if (sessions > 0) s.myInitiationRate = static_cast<double>(mySessions) / static_cast<double>(sessions);

    const auto histogram = Activity::hourlyHistogram(mine, calendar);
    s.myHourlyHistogram.assign(histogram.begin(), histogram.end());
    // With no sent message the search for the highest counter would still name an hour, so the
    // peak is left absent.
    if (!mine.empty())
        s.peakHour =
            std::max_element(histogram.begin(), histogram.end()) - histogram.begin(); // first highest
    s.medianLastTextMinute = Activity::medianLastTextMinuteOfDay(mine, calendar);

    s.laughter = TextStyle::laughterProfile(myTexts);
    std::vector<double> lengths;
    lengths.reserve(myTexts.size());
    for (const std::string &text : myTexts)
        lengths.push_back(static_cast<double>(text::characterCount(text)));
    if (auto median = Metrics::median(std::move(lengths))) s.myMedianLength = Figures::rounded(*median);
    s.myQuestionRate = TextStyle::questionRate(myTexts);
    s.myEmojiRate = TextStyle::emojiRate(myTexts);
    s.myTopEmojis = TextStyle::topEmojis(myTexts, kTopEmojis);
    return s;
}

namespace {

using namespace JsonFields;

json::Json contactCountJson(const WrappedStats::ContactCount &c) {
    json::Json out = {{"handleID", c.handleID}, {"count", c.count}};
    json::putOptional(out, "displayName", c.displayName);
    return out;
}

WrappedStats::ContactCount readContactCount(const json::Json &v) {
    return {getString(v, "handleID"), optString(v, "displayName"), getInt(v, "count")};
}

// The values follow the field order of TopContact. The last three are all integers, so a swapped
// pair would compile and silently mix up the counts.
WrappedStats::TopContact readTopContact(const json::Json &v) {
    return {getString(v, "handleID"), optString(v, "displayName"), getInt(v, "count"), getInt(v, "sent"),
            getInt(v, "received")};
}

} // namespace

json::Json WrappedStats::toJson(const DateCodec &dates) const {
    json::Json out = json::Json::object();
    out["interval"] = {{"start", dates.encode(interval.start)}, {"duration", interval.duration}};
    out["peopleCount"] = peopleCount;
    out["totalMessages"] = totalMessages;
    out["sentCount"] = sentCount;
    out["receivedCount"] = receivedCount;
    // Made as an array up front, so having no contacts is written as an empty list and not as
    // null.
    json::Json tops = json::Json::array();
    for (const TopContact &c : topContacts) {
        json::Json top = {
            {"handleID", c.handleID}, {"count", c.count}, {"sent", c.sent}, {"received", c.received}};
        json::putOptional(top, "displayName", c.displayName);
        tops.push_back(std::move(top));
    }
    out["topContacts"] = std::move(tops);
    // The key is written only when the figure exists; fromJson reads it as an optional one.
    if (busiestDay)
        out["busiestDay"] = {{"date", dates.encode(busiestDay->date)}, {"count", busiestDay->count}};
    if (longestStreak) out["longestStreak"] = contactCountJson(*longestStreak);
    if (doubleTextChampion) out["doubleTextChampion"] = contactCountJson(*doubleTextChampion);
    json::putOptional(out, "myMedianReplySeconds", myMedianReplySeconds);
    json::putOptional(out, "myInitiationRate", myInitiationRate);
    json::putOptional(out, "medianLastTextMinute", medianLastTextMinute);
    to_json(out["laughter"], laughter);
    json::putOptional(out, "myMedianLength", myMedianLength);
    json::putOptional(out, "myQuestionRate", myQuestionRate);
    json::putOptional(out, "myEmojiRate", myEmojiRate);
    json::putOptional(out, "peakHour", peakHour);
    out["myHourlyHistogram"] = myHourlyHistogram;
    // An absent list and an empty one are different values: absent writes no key, empty writes an
    // empty array.
    if (myTopEmojis) {
        json::Json emojis = json::Json::array();
        for (const auto &e : *myTopEmojis) {
            json::Json one;
            TextStyle::to_json(one, e);
            emojis.push_back(std::move(one));
        }
        out["myTopEmojis"] = std::move(emojis);
    }
    return out;
}

WrappedStats WrappedStats::fromJson(const json::Json &value, const DateCodec &dates) {
    WrappedStats s;
    s.interval = getWith(value, "interval", [&](const json::Json &v) {
        return DateInterval{getDate(v, "start", dates), getDouble(v, "duration")};
    });
    s.peopleCount = getInt(value, "peopleCount");
    s.totalMessages = getInt(value, "totalMessages");
    s.sentCount = getInt(value, "sentCount");
    s.receivedCount = getInt(value, "receivedCount");
    s.topContacts = getListWith(value, "topContacts", readTopContact);
    s.busiestDay = optWith(value, "busiestDay", [&](const json::Json &v) {
        return DayCount{getDate(v, "date", dates), getInt(v, "count")};
    });
    s.longestStreak = optWith(value, "longestStreak", readContactCount);
    s.doubleTextChampion = optWith(value, "doubleTextChampion", readContactCount);
    s.myMedianReplySeconds = optDouble(value, "myMedianReplySeconds");
    s.myInitiationRate = optDouble(value, "myInitiationRate");
    s.medianLastTextMinute = optInt(value, "medianLastTextMinute");
    // from_json fills an existing object, so this wrapper supplies one and hands it back as the
    // result getWith expects.
    s.laughter = getWith(value, "laughter", [](const json::Json &v) {
        LaughterProfile profile;
        from_json(v, profile);
        return profile;
    });
    s.myMedianLength = optInt(value, "myMedianLength");
    s.myQuestionRate = optDouble(value, "myQuestionRate");
    s.myEmojiRate = optDouble(value, "myEmojiRate");
    s.peakHour = optInt(value, "peakHour");
    s.myHourlyHistogram =
        getListWith(value, "myHourlyHistogram", [](const json::Json &v) { return json::asInt(v); });
    // Asks for the key first, so that a missing list stays absent and does not become an empty
    // one.
    if (member(value, "myTopEmojis"))
        s.myTopEmojis = getListWith(value, "myTopEmojis", [](const json::Json &v) {
            TextStyle::EmojiCount e;
            TextStyle::from_json(v, e);
            return e;
        });
    return s;
}

} // namespace brevane
