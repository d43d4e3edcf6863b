/*
 * Turns message threads into per-contact statistics and an overall report, and converts both
 * records to and from JSON. overallReport walks the threads in order and calls contactReport until
 * enough reports are kept. contactReport picks out the messages sent by "me", then gives the whole
 * conversation to Metrics and the picked ones to TextStyle and Activity. toJson and fromJson share
 * key strings and take a DateCodec, so a reader has to be given the date form the writer used.
 */
#include "Brevane/reports/ReportBuilder.hpp"

#include <algorithm>

#include "Brevane/reports/Metrics.hpp"

namespace brevane {

namespace {

using namespace JsonFields;

json::Json laughterJson(const LaughterProfile &profile) {
    json::Json out;
    to_json(out, profile);
    return out;
}

// Gives from_json, which fills an out-parameter, the value-returning shape that getWith takes as
// its reader.
LaughterProfile readLaughter(const json::Json &value) {
    LaughterProfile profile;
    from_json(value, profile);
    return profile;
}

std::int64_t readInt(const json::Json &value) { return json::asInt(value); }

} // namespace

// The key strings are the ones fromJson looks up, so renaming one means changing both methods, and
// documents already written would still carry the old key.
json::Json ContactReport::toJson(const DateCodec &dates) const {
    json::Json out = json::Json::object();
    out["handleID"] = handleID;
    json::putOptional(out, "displayName", displayName);
    out["sentCount"] = sentCount;
    out["receivedCount"] = receivedCount;
    out["firstMessage"] = dates.encode(firstMessage);
    out["lastMessage"] = dates.encode(lastMessage);
    json::putOptional(out, "myMedianReplySeconds", myMedianReplySeconds);
    json::putOptional(out, "theirMedianReplySeconds", theirMedianReplySeconds);
    json::putOptional(out, "myInitiationRate", myInitiationRate);
    json::putOptional(out, "myDoubleTextRate", myDoubleTextRate);
    json::putOptional(out, "myQuestionRate", myQuestionRate);
    json::putOptional(out, "myEmojiRate", myEmojiRate);
    json::putOptional(out, "myAverageLength", myAverageLength);
    out["myLaughter"] = laughterJson(myLaughter);
    out["myHourlyHistogram"] = myHourlyHistogram;
    json::putOptional(out, "myMedianLastTextMinuteOfDay", myMedianLastTextMinuteOfDay);
    return out;
}

// Fields are decoded from top to bottom, so when several are bad the exception is about the first
// one in this order.
ContactReport ContactReport::fromJson(const json::Json &value, const DateCodec &dates) {
    ContactReport r;
    r.handleID = getString(value, "handleID");
    r.displayName = optString(value, "displayName");
    r.sentCount = getInt(value, "sentCount");
    r.receivedCount = getInt(value, "receivedCount");
    r.firstMessage = getDate(value, "firstMessage", dates);
    r.lastMessage = getDate(value, "lastMessage", dates);
    r.myMedianReplySeconds = optDouble(value, "myMedianReplySeconds");
    r.theirMedianReplySeconds = optDouble(value, "theirMedianReplySeconds");
    r.myInitiationRate = optDouble(value, "myInitiationRate");
    r.myDoubleTextRate = optDouble(value, "myDoubleTextRate");
    r.myQuestionRate = optDouble(value, "myQuestionRate");
    r.myEmojiRate = optDouble(value, "myEmojiRate");
    r.myAverageLength = optDouble(value, "myAverageLength");
    r.myLaughter = getWith(value, "myLaughter", readLaughter);
    r.myHourlyHistogram = getListWith(value, "myHourlyHistogram", readInt);
    r.myMedianLastTextMinuteOfDay = optInt(value, "myMedianLastTextMinuteOfDay");
    return r;
}

json::Json OverallReport::toJson(const DateCodec &dates) const {
    json::Json out = json::Json::object();
    out["generatedAt"] = dates.encode(generatedAt);
    out["totalMessages"] = totalMessages;
    out["contactCount"] = contactCount;
    json::Json list = json::Json::array();
    for (const ContactReport &contact : contacts)
        list.push_back(contact.toJson(dates));
    out["contacts"] = std::move(list);
    return out;
}

// contactCount comes from its own key and is not compared with the length of contacts; the two
// agree for reports made by overallReport.
OverallReport OverallReport::fromJson(const json::Json &value, const DateCodec &dates) {
    OverallReport r;
    r.generatedAt = getDate(value, "generatedAt", dates);
    r.totalMessages = getInt(value, "totalMessages");
    r.contactCount = getInt(value, "contactCount");
    // The lambda carries the caller's codec down, so the contacts' dates are decoded in the same
    // form as generatedAt.
    r.contacts = getListWith(value, "contacts",
                             [&](const json::Json &item) { return ContactReport::fromJson(item, dates); });
    return r;
}

namespace ReportBuilder {

// The first and last dates are taken from the ends of the vector, so thread.messages has to be
// ordered oldest first. The size check also guarantees that front() and back() below have an
// element to return.
std::optional<ContactReport> contactReport(const ContactThread &thread, const Calendar &calendar) {
    const std::vector<RawMessage> &messages = thread.messages;
    if (messages.size() < minimumMessages) return std::nullopt;
    // Both lists stay empty when the other side wrote everything; the style and activity functions
    // then run on empty input.
    std::vector<RawMessage> mine;
    std::vector<std::string> myTexts;
    for (const RawMessage &message : messages) {
        if (!message.isFromMe) continue;
        mine.push_back(message);
        myTexts.push_back(message.text);
    }
    ContactReport r;
    r.handleID = thread.handleID;
    r.displayName = thread.displayName;
    r.sentCount = static_cast<std::int64_t>(mine.size());
    // With 12 messages of which 5 are mine this gives 7.
    r.receivedCount = static_cast<std::int64_t>(messages.size()) - r.sentCount;
    r.firstMessage = messages.front().date;
    r.lastMessage = messages.back().date;
    // The Metrics calls need both sides of the conversation in order; the flag picks whose replies
    // are timed, true for mine and false for theirs.
    r.myMedianReplySeconds = Metrics::medianReplySeconds(messages, true);
    r.theirMedianReplySeconds = Metrics::medianReplySeconds(messages, false);
    r.myInitiationRate = Metrics::myInitiationRate(messages);
    r.myDoubleTextRate = Metrics::myDoubleTextRate(messages);
    r.myQuestionRate = TextStyle::questionRate(myTexts);
    r.myEmojiRate = TextStyle::emojiRate(myTexts);
    r.myAverageLength = TextStyle::averageLength(myTexts);
    r.myLaughter = TextStyle::laughterProfile(myTexts);
    const auto histogram = Activity::hourlyHistogram(mine, calendar);
    r.myHourlyHistogram.assign(histogram.begin(), histogram.end());
    r.myMedianLastTextMinuteOfDay = Activity::medianLastTextMinuteOfDay(mine, calendar);
    return r;
}

OverallReport overallReport(const std::vector<ContactThread> &threads, int top, const Calendar &calendar,
                            Date now) {
    OverallReport r;
    r.generatedAt = now;
    // Clamped before the cast, because -1 turned into size_t would be a huge limit and keep every
    // report.
    const auto keep = static_cast<std::size_t>(std::max(top, 0));
    for (const ContactThread &thread : threads) {
        // Counted before the limit is tested, which is also why the loop continues instead of
        // breaking. With top 2 and threads of 5, 12, 30 and 40 messages the total is 87, the
        // reports are those of 12 and 30, and contactCount is 2.
        r.totalMessages += static_cast<std::int64_t>(thread.messages.size());
        if (r.contacts.size() >= keep) continue;
        // A thread too short for a report takes up no place, so a later thread can still fill it.
        if (auto report = contactReport(thread, calendar)) r.contacts.push_back(std::move(*report));
    }
    r.contactCount = static_cast<std::int64_t>(r.contacts.size());
    return r;
}

} // namespace ReportBuilder
} // namespace brevane
