/*
 * Builds the yearly recap as one HTML page, from finished statistics to a string. render() starts
 * with the cover, adds a slide for each figure that is present, and appends them all to the page
 * template. The slide builders rely on render() having checked their data, so several would divide
 * by zero or come out empty if called without that check. Names and wording pass through escape()
 * on their way into the markup, and the small phrase functions choose text by thresholds. No state
 * is kept between calls.
 */
#include "Brevane/reports/WrappedHTML.hpp"

#include <algorithm>
#include <memory>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <vector>

#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/reports/Figures.hpp"
#include "Brevane/reports/WrappedTemplate.hpp"

namespace brevane::WrappedHTML {

namespace {

// Whole numbers in the page: a figure with none (not finite) shows as 0.
std::string whole(std::optional<std::int64_t> value) { return std::to_string(value.value_or(0)); }

// en_US dates in the calendar's zone; the empty text when ICU cannot format.
std::string formatDate(Date date, const char *pattern, const Calendar &calendar) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale::getUS(), status);
    // The status has to be checked before the formatter is touched, since a failed constructor
    // leaves it unusable.
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the zone, so it must not be deleted here. Without this call
    // the dates would follow the machine's default zone and could fall on a neighbouring day.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.zoneID())));
    icu::UnicodeString text;
    // ICU counts time in milliseconds since the epoch, hence the factor of 1000.
    format.format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A person's name: the caller's name for the handle, else the thread's, else their nameless name.
struct Namer {
    // Both members are references, so a Namer must not outlive the map and the nameless names it
    // was built from.
    const std::map<std::string, std::string> &names;
    const NamelessNames &nameless;

    std::string of(const std::string &handle, const std::optional<std::string> &displayName) const {
        // A name that would draw nothing counts as missing, so the search moves on to the next
        // source instead of showing an empty bubble.
        if (auto it = names.find(handle); it != names.end() && !text::drawsNothing(it->second))
            return it->second;
        if (displayName && !text::drawsNothing(*displayName)) return *displayName;
        return nameless.nameOf(handle);
    }
};

// Joins the parts with line breaks. An empty part at the front leaves no blank line, because the
// break is added only once there is text; an empty part further on does leave one.
std::string lines(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string &part : parts) {
        if (!out.empty()) out += '\n';
        out += part;
    }
    return out;
}

// The first and the last day the period covers. An end at the very start of a day (a year runs
// to midnight of the next January 1) covers nothing of that day, so the day before is shown.
std::string periodLine(const WrappedStats &s, const Calendar &calendar) {
    Date last = s.interval.end();
    // The duration check keeps an empty period that sits on midnight on its own day; stepping back
    // would put its last day before its first.
    if (s.interval.duration > 0 && calendar.startOfDay(last) == last) last = last.adding(-1);
    return formatDate(s.interval.start, "MMM d, yyyy", calendar) + " — " +
           formatDate(last, "MMM d, yyyy", calendar);
}

// "2024" when the period is exactly one calendar year of the calendar.
std::optional<int> wholeYear(const WrappedStats &s, const Calendar &calendar) {
    const int year = calendar.components(s.interval.start).year;
    // Both ends must match exactly: a period from January 1 to the following December 31 fails the
    // second comparison and gets no year.
    if (s.interval.start != calendar.date(year, 1, 1) || s.interval.end() != calendar.date(year + 1, 1, 1))
        return std::nullopt;
    return year;
}

// Shows the period and the total. With no messages the tagline gives way to an explanation that
// names the year when the period is exactly one, and otherwise says "this period".
std::string cover(const WrappedStats &s, const Calendar &calendar) {
    std::string sub = R"(  <p class="big-sub">texts. One thumb. No regrets.</p>)";
    std::string hint = R"(  <p class="hint">scroll ↓</p>)";
    if (s.totalMessages == 0) {
        // Nothing follows the cover, so it says why instead of promising more below.
        const auto year = wholeYear(s, calendar);
        sub = R"(  <p class="big-sub">)" +
              escape("No texts in " + (year ? std::to_string(*year) : std::string("this period")) +
                     ", so there is nothing to wrap.") +
              "</p>";
        hint.clear();
    }
    std::vector<std::string> parts = {R"(<section class="slide cover">)",
                                      R"(  <p class="eyebrow">)" + escape(periodLine(s, calendar)) + "</p>",
                                      R"(  <h1 class="mega">)" + thousands(s.totalMessages) + "</h1>", sub};
    if (!hint.empty()) parts.push_back(hint);
    parts.emplace_back("</section>");
    return text::join(parts, "\n");
}

// Keeps the order in which the contacts arrive and numbers them from 1, so sorting is up to
// whoever fills the statistics. The people count in the heading is a separate figure, not the
// length of this list.
std::string topContacts(const WrappedStats &s, const Namer &names) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < s.topContacts.size(); ++i) {
        const auto &c = s.topContacts[i];
        rows.push_back(
            lines({std::string(R"(<li class="bubble-row)") + (i == 0 ? " first" : "") + R"(">)",
                   R"(  <span class="rank">)" + std::to_string(i + 1) + "</span>",
                   R"(  <span class="bubble">)" + escape(names.of(c.handleID, c.displayName)) + "</span>",
                   R"(  <span class="count">)" + thousands(c.count) + "</span>", "</li>"}));
    }
    return lines({R"(<section class="slide">)",
                  R"(  <p class="eyebrow">you texted <b>)" + thousands(s.peopleCount) + " people</b></p>",
                  R"(  <h2>but these five<br>lived in your phone</h2>)",
                  R"(  <ul class="bubbles">)" + text::join(rows, "\n") + "</ul>", "</section>"});
}

std::string busiestDay(const WrappedStats::DayCount &day, const Calendar &calendar) {
    return lines(
        {R"(<section class="slide">)", R"(  <p class="eyebrow">the day your phone didn't sleep</p>)",
         R"(  <h1 class="mega small-mega">)" + escape(formatDate(day.date, "MMMM d", calendar)) + "</h1>",
         R"(  <p class="big-sub"><b>)" + thousands(day.count) + " messages</b> in 24 hours.",
         "  What even happened?</p>", "</section>"});
}

// The sentence about starting conversations is optional; without a rate its line holds only the
// indentation.
std::string replyTime(double seconds, std::optional<double> initiationRate) {
    std::string start;
    if (initiationRate)
        start = R"(<p class="secondary">And you start <b>)" + whole(Figures::percent(*initiationRate)) +
                "%</b> of the conversations.</p>";
    return lines({R"(<section class="slide">)", R"(  <p class="eyebrow">median reply time</p>)",
                  R"(  <h1 class="mega small-mega accent">)" + escape(replySpeed(seconds)) + "</h1>",
                  R"(  <p class="big-sub">)" + escape(replyLine(seconds)) + "</p>", "  " + start,
                  "</section>"});
}

// Draws one bar per hour as a percentage of the busiest hour. If that hour has 40 texts, an hour
// with 10 gets a height of 25.
std::string bars(const WrappedStats &s) {
    const auto &histogram = s.myHourlyHistogram;
    std::int64_t scale = histogram.empty() ? 1 : *std::max_element(histogram.begin(), histogram.end());
    // A histogram of zeros would otherwise give a scale of 0 and a division by zero below.
    scale = std::max<std::int64_t>(scale, 1);
    std::string out;
    for (std::size_t hour = 0; hour < histogram.size(); ++hour) {
        const std::int64_t count = histogram[hour];
        // The minimum of 2 percent keeps a stub visible for quiet hours: 0 texts give a height of
        // 0, raised to 2.
        const auto height = std::max<std::int64_t>(
            Figures::truncated(static_cast<double>(count) / static_cast<double>(scale) * 100).value_or(0), 2);
        // The peak comes from the statistics and is not worked out from the bars, so without a
        // peak hour no bar is highlighted or labelled.
        const bool peak = s.peakHour && *s.peakHour == static_cast<std::int64_t>(hour);
        const std::string label = hourLabel(static_cast<std::int64_t>(hour));
        out += std::string(R"(<div class="bar)") + (peak ? " peak" : "") + R"(" style="height:)" +
               std::to_string(height) + R"(%" title=")" + label + ": " + std::to_string(count) +
               R"( texts">)" + (peak ? R"(<span class="bar-label">)" + label + "</span>" : "") + "</div>";
    }
    return out;
}

std::string lastText(const WrappedStats &s, std::int64_t minute) {
    return lines({R"(<section class="slide">)",
                  R"(  <p class="eyebrow">your last text of the day, typically</p>)",
                  R"(  <h1 class="mega accent">)" + clockTime(minute) + "</h1>",
                  R"(  <p class="big-sub">)" + escape(nightLine(minute)) + "</p>",
                  R"(  <div class="histogram" role="img" aria-label="texts sent by hour of day">)" + bars(s) +
                      "</div>",
                  R"(  <p class="secondary chart-caption">every text you sent, by hour</p>)", "</section>"});
}

// Lists the kinds of laugh that occur, most frequent first. With counts of 30 and 10 and a total
// of 40, the bars are 100 and 33 percent wide while the printed shares are 75 and 25.
std::string laughter(const LaughterProfile &profile) {
    struct Row {
        const char *label;
        std::int64_t count;
    };
    std::vector<Row> rows;
    for (const Row &row : {Row{"haha", profile.hahaCount}, Row{"HAHAHA", profile.capsHahaCount},
                           Row{"lol", profile.lolCount}, Row{"😂", profile.laughEmojiCount}})
        if (row.count != 0) rows.push_back(row);
    // The stable sort leaves equal counts in the order listed above, so the same statistics give
    // the same page.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.count > b.count; });
    // Divisor for the shares; it is above zero because render() adds this slide only when the
    // total is.
    const auto sum = static_cast<double>(profile.total());
    std::vector<std::string> items;
    for (const Row &row : rows) {
        const auto count = static_cast<double>(row.count);
        // The width is measured against the largest row and the share against the total. Both are
        // cut down to whole numbers, so the shares can add up to less than 100.
        items.push_back(R"(<li><span class="laugh-label">)" + escape(row.label) + "</span>\n" +
                        R"(<span class="laugh-bar"><span style="width:)" +
                        whole(Figures::truncated(count / static_cast<double>(rows.front().count) * 100)) +
                        "%\"></span></span>\n" + R"(<span class="laugh-pct">)" +
                        whole(Figures::truncated(count / sum * 100)) + "%</span></li>");
    }
    return lines({R"(<section class="slide">)", R"(  <p class="eyebrow">official laugh audit</p>)",
                  R"(  <h2>this is how<br>you laugh</h2>)",
                  R"(  <ul class="laughs">)" + text::join(items, "\n") + "</ul>", "</section>"});
}

// Either fact may be missing, in which case the other stands alone. render() asks for this slide
// only when at least one exists.
std::string clingyCorner(const WrappedStats &s, const Namer &names) {
    std::vector<std::string> facts;
    if (const auto &c = s.doubleTextChampion)
        facts.push_back(
            lines({R"(<div class="fact"><span class="fact-n">)" + thousands(c->count) + "×</span>",
                   R"(<span class="fact-t">double-texted <b>)" +
                       escape(names.of(c->handleID, c->displayName)) + "</b>.",
                   "They know you're keen.</span></div>"}));
    if (const auto &c = s.longestStreak)
        facts.push_back(
            lines({R"(<div class="fact"><span class="fact-n">)" + thousands(c->count) + " days</span>",
                   R"(<span class="fact-t">straight talking to <b>)" +
                       escape(names.of(c->handleID, c->displayName)) + "</b>.",
                   "Streak-keeping apps would frame this one.</span></div>"}));
    return lines({R"(<section class="slide">)", R"(  <p class="eyebrow">the clingy corner</p>)",
                  R"(  <h2>no judgment.<br>some judgment.</h2>)", "  " + text::join(facts, "\n"),
                  "</section>"});
}

// The question and emoji notes are independent: with one rate there is no separator, and with
// neither the whole secondary paragraph is dropped.
std::string textLength(const WrappedStats &s, std::int64_t chars) {
    std::vector<std::string> notes;
    if (s.myQuestionRate)
        notes.push_back("<b>" + whole(Figures::percent(*s.myQuestionRate)) +
                        "%</b> of your texts ask a question");
    if (s.myEmojiRate)
        notes.push_back("<b>" + whole(Figures::percent(*s.myEmojiRate)) + "%</b> carry an emoji");
    const std::string side =
        notes.empty() ? "" : R"(<p class="secondary">)" + text::join(notes, " · ") + "</p>";
    return lines({R"(<section class="slide">)", R"(  <p class="eyebrow">your median text is</p>)",
                  R"(  <h1 class="mega accent">)" + std::to_string(chars) + " chars</h1>",
                  R"(  <p class="big-sub">)" + escape(lengthLine(chars)) + "</p>", "  " + side,
                  "</section>"});
}

// Uses the same period line as the cover, so the card still says which dates it covers when seen
// on its own.
std::string archetypeCard(const Archetype &archetype, const WrappedStats &s, const Calendar &calendar) {
    const std::string period = periodLine(s, calendar);
    return lines({R"(<section class="slide" id="archetype">)", R"(  <div class="card">)",
                  R"(    <p class="eyebrow">your texter archetype</p>)",
                  R"(    <h1 class="arch-title">)" + escape(archetype.title) + "</h1>",
                  R"(    <p class="arch-body">)" + escape(archetype.body) + "</p>",
                  R"(    <p class="card-foot">lumora · )" + escape(period) + "</p>", "  </div>",
                  "</section>"});
}

} // namespace

// Single quotes pass through unchanged, so inside an attribute the result belongs between double
// quotes, as the slides write them.
std::string escape(std::string_view text) {
    // The ampersand must come first; replaced later, it would also hit the entities just made and
    // turn "&lt;" into "&amp;lt;".
    std::string out = text::replaceAll(std::string(text), "&", "&amp;");
    out = text::replaceAll(std::move(out), "<", "&lt;");
    out = text::replaceAll(std::move(out), ">", "&gt;");
    return text::replaceAll(std::move(out), "\"", "&quot;");
}

std::string thousands(std::int64_t value) { return Figures::grouped(value); }

// Converts to the 12-hour clock before formatting. Minute 785 is hour 13 with 5 minutes left, so
// hourMinute() receives 1 * 60 + 5 = 65 and PM is added; minute 0 becomes hour 12 with AM.
std::string clockTime(std::int64_t minuteOfDay) {
    const std::int64_t hour = minuteOfDay / 60, minutes = minuteOfDay - 60 * hour;
    const std::int64_t h12 = hour % 12 == 0 ? 12 : hour % 12;
    return Figures::hourMinute(h12 * 60 + minutes) + (minuteOfDay < 720 ? " AM" : " PM");
}

// Hours 0 and 12 both leave a remainder of 0 and are shown as 12: 0 gives "12am", 12 gives "12pm"
// and 13 gives "1pm".
std::string hourLabel(std::int64_t hour) {
    const std::int64_t h12 = hour % 12 == 0 ? 12 : hour % 12;
    return std::to_string(h12) + (hour < 12 ? "am" : "pm");
}

// Each unit carries on past its natural limit, so 75 stays "75 seconds" and 3600 reads "60
// minutes". Hours begin at 5400 seconds, which is 1.5.
std::string replySpeed(double seconds) {
    if (seconds < 90) return whole(Figures::truncated(seconds)) + " seconds";
    if (seconds < 5400) return whole(Figures::rounded(seconds / 60)) + " minutes";
    return Figures::oneDecimal(seconds / 3600) + " hours";
}

// These limits are separate from those of replySpeed(): 75 seconds is still shown in seconds but
// already gets the second phrase. Each limit itself belongs to the slower group.
std::string replyLine(double seconds) {
    if (seconds < 60) return "You don't leave people hanging.";
    if (seconds < 300) return "Quick thumbs. Reliable heart.";
    if (seconds < 3600) return "You get there. Eventually.";
    return "A slow burn. They wait for you.";
}

std::string lengthLine(std::int64_t chars) {
    if (chars < 20) return "A person of few words.";
    if (chars < 60) return "Right-sized thoughts.";
    return "You don't text. You correspond.";
}

// The late range wraps around midnight, which is why it is the fallthrough: 4:00 to 20:59 is the
// first phrase, 21:00 to 22:59 the second, and 23:00 to 3:59 the last.
std::string nightLine(std::int64_t minuteOfDay) {
    if (minuteOfDay >= 240 && minuteOfDay < 1260) return "You actually sleep. Impressive.";
    if (minuteOfDay >= 1260 && minuteOfDay < 1380) return "Respectable bedtime. Mostly.";
    return "Night owl. Confirmed by the data.";
}

// The order of these checks is the order of the slides. Each optional figure is tested before it
// is dereferenced, so a missing one drops its slide and leaves no gap.
std::string render(const WrappedStats &stats, const std::map<std::string, std::string> &names,
                   const std::optional<Archetype> &archetype, const Calendar &calendar,
                   const NamelessNames &nameless) {
    const Namer namer{names, nameless};
    std::vector<std::string> slides{cover(stats, calendar)};
    if (!stats.topContacts.empty()) slides.push_back(topContacts(stats, namer));
    if (stats.busiestDay) slides.push_back(busiestDay(*stats.busiestDay, calendar));
    if (stats.myMedianReplySeconds)
        slides.push_back(replyTime(*stats.myMedianReplySeconds, stats.myInitiationRate));
    if (stats.medianLastTextMinute) slides.push_back(lastText(stats, *stats.medianLastTextMinute));
    if (stats.laughter.total() > 0) slides.push_back(laughter(stats.laughter));
    if (stats.doubleTextChampion || stats.longestStreak) slides.push_back(clingyCorner(stats, namer));
    if (stats.myMedianLength) slides.push_back(textLength(stats, *stats.myMedianLength));
    if (archetype) slides.push_back(archetypeCard(*archetype, stats, calendar));
    // The closing tags are added here, so the template has to end with the body still open.
    return std::string(WrappedTemplate::page()) + text::join(slides, "\n") + "\n</body></html>";
}

} // namespace brevane::WrappedHTML
