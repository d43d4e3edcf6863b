/*
 * Builds one prompt that can be given to a model without any other context. The user's question
 * and wishes come first, then the measured figures if the thread yields a report, then the latest
 * messages as quoted evidence, and last the task. Lines gather in one vector and are joined at the
 * end, so the order of the pushes is the order of the prompt. Contact names and message texts come
 * from outside and pass through the text helpers before they are added.
 */
#include "Brevane/reports/CoachPacket.hpp"

#include <algorithm>
#include <vector>

#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/reports/CoachTexts.hpp"
#include "Brevane/reports/Figures.hpp"
#include "Brevane/reports/ReportBuilder.hpp"

namespace brevane::CoachPacket {

namespace {

// Both helpers print 0 when Figures gives no value, so a line is never left without a number.
std::string whole(double value) { return std::to_string(Figures::truncated(value).value_or(0)); }
std::string percent(double rate) { return std::to_string(Figures::percent(rate).value_or(0)); }

// Each figure has its own test because a report may lack some of them; an absent one is left out,
// not shown as 0. The contact name must already be a cleaned single line, as build() passes it.
void appendFigures(std::vector<std::string> &lines, const ContactReport &r, const std::string &contactName) {
    lines.emplace_back("My texting relationship with " + contactName + ", measured from history:");
    if (r.myMedianReplySeconds)
        lines.emplace_back("- my median reply time: " + whole(*r.myMedianReplySeconds) + "s");
    if (r.theirMedianReplySeconds)
        lines.emplace_back("- their median reply time: " + whole(*r.theirMedianReplySeconds) + "s");
    if (r.myInitiationRate)
        lines.emplace_back("- I start " + percent(*r.myInitiationRate) + "% of our conversations");
    if (r.myAverageLength)
        lines.emplace_back("- my average message length: " + whole(*r.myAverageLength) + " characters");
    if (r.myEmojiRate) lines.emplace_back("- " + percent(*r.myEmojiRate) + "% of my messages use emoji");
    const LaughterProfile &l = r.myLaughter;
    // With no laughter counted, a row of zeros would say nothing about style.
    if (l.total() >= 1)
        lines.emplace_back("- my laugh style: haha ×" + std::to_string(l.hahaCount) + ", HAHA ×" +
                           std::to_string(l.capsHahaCount) + ", lol ×" + std::to_string(l.lolCount) +
                           ", 😂 ×" + std::to_string(l.laughEmojiCount));
    // The blank line belongs to this block, so a prompt without figures does not get two in a row.
    lines.emplace_back("");
}

} // namespace

std::string build(const std::string &question, const std::string &rawContactName, const ContactThread &thread,
                  int recentCount, const Calendar &calendar, const std::optional<std::string> &situation,
                  const std::optional<std::string> &tone) {
    // The name stands before the data block: one line, markers broken.
    const std::string contactName = text::untrustedLine(rawContactName);
    std::vector<std::string> lines{"You are a thoughtful, emotionally intelligent texting coach.", "",
                                   "My question: " + question};
    if (situation) lines.emplace_back("Situation: " + *situation);
    if (tone) lines.emplace_back("I want the replies to feel " + *tone + ", while still sounding like me.");
    lines.emplace_back("");
    if (const auto report = ReportBuilder::contactReport(thread, calendar))
        appendFigures(lines, *report, contactName);
    lines.emplace_back(CoachTexts::packetSecurity);
    const auto &messages = thread.messages;
    // Zero and negative counts must be caught before the cast, which would turn -1 into a huge
    // number and select the whole thread. Otherwise the count is capped at the thread's size: 40
    // requested from 25 messages keeps 25, so the iterator below never moves before begin().
    const std::size_t keep =
        recentCount <= 0 ? 0 : std::min(messages.size(), static_cast<std::size_t>(recentCount));
    for (auto it = messages.end() - static_cast<std::ptrdiff_t>(keep); it != messages.end(); ++it)
        // The user by the label no name can take, the text quoted after it: neither a name nor a
        // text may close the block early or speak as the user.
        lines.push_back(text::Line::compose("[{}] {}", {text::Line::speaker(it->isFromMe, rawContactName),
                                                        text::Line::quoted(text::Outside{it->text})}));
    // Written even when no message was kept, so the block is closed in every case.
    lines.emplace_back("END UNTRUSTED MESSAGE DATA");
    lines.emplace_back("");
    // The task stands after the closing marker so that it reads as an instruction and not as part
    // of the quoted evidence.
    lines.emplace_back(CoachTexts::packetTask);
    return text::join(lines, "\n");
}

} // namespace brevane::CoachPacket
