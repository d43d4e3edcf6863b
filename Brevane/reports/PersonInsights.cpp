/*
 * Computes the comparison once and stores it; the headline later works from the stored values
 * alone, without the messages. For the headline, each measure may offer a phrase together with a
 * salience, and the strongest two are joined into a sentence. Each measure has a middle band in
 * which it offers nothing, so ordinary habits stay unmentioned.
 */
#include "Brevane/reports/PersonInsights.hpp"

#include <algorithm>
#include <vector>

#include "Brevane/foundation/Text.hpp"
#include "Brevane/reports/Figures.hpp"

namespace brevane {

namespace {

std::optional<double> ratio(std::optional<double> figure, std::optional<double> baseline) {
    // Written as "not greater than 0" so that a baseline of NaN is refused along with zero and
    // negative ones.
    if (!figure || !baseline || !(*baseline > 0)) return std::nullopt;
    return *figure / *baseline;
}

// Salience puts ratios and shares on one scale, where 1 means no difference. Shares reach at most
// 2, while a ratio can go far higher, so a strong reply or length difference outranks any share.
struct Candidate {
    std::string phrase;
    double salience;
};

// At least 2, or none when the multiplier has no whole number.
std::optional<std::int64_t> multiplier(double value) {
    auto n = Figures::rounded(value);
    if (!n) return std::nullopt;
    return std::max<std::int64_t>(*n, 2);
}

void addReplyPhrase(std::vector<Candidate> &out, double r, const std::string &name) {
    // Small ratios are inverted so that faster and slower weigh alike: 0.25 gives "4× faster" with
    // salience 4, and 4 gives "4× longer" with the same salience. Between 0.55 and 1.8 nothing is
    // said.
    if (r <= 0.55) {
        if (auto n = multiplier(1 / r))
            out.push_back(
                {"you reply " + std::to_string(*n) + "× faster to " + name + " than to most people", 1 / r});
    } else if (r >= 1.8) {
        if (auto n = multiplier(r))
            out.push_back({"you take " + std::to_string(*n) + "× longer than usual to reply to " + name, r});
    }
}

void addStartPhrase(std::vector<Candidate> &out, double v, const std::string &name) {
    // A share of 0.75 gives "75%" and salience 1.5, and 0.25 gives the same salience for the other
    // side. The phrase about the other person quotes no figure, so it needs no whole number.
    if (v >= 0.65) {
        if (auto p = Figures::percent(v))
            out.push_back({"you start " + std::to_string(*p) + "% of your conversations", 1 + 2 * (v - 0.5)});
    } else if (v <= 0.35) {
        out.push_back({name + " starts most of your conversations", 1 + 2 * (0.5 - v)});
    }
}

void addBalancePhrase(std::vector<Candidate> &out, double b, const std::string &name) {
    if (b >= 0.62) {
        if (auto p = Figures::percent(b))
            out.push_back({"you send " + std::to_string(*p) + "% of the messages", 1 + 2 * (b - 0.5)});
    } else if (b <= 0.38) {
        out.push_back({name + " sends most of the messages", 1 + 2 * (0.5 - b)});
    }
}

void addLengthPhrase(std::vector<Candidate> &out, double l) {
    // The excess over 1 is what gets quoted: 1.75 reads "75% longer" and keeps 1.75 as its
    // salience.
    if (l >= 1.6) {
        if (auto p = Figures::truncated((l - 1) * 100))
            out.push_back(
                {"your messages to them run " + std::to_string(*p) + "% longer than your usual", l});
    } else if (l <= 0.6) {
        out.push_back({"your messages to them run far shorter than your usual", 1 / l});
    }
}

// Upper-cases the first user-perceived character (the name may start the sentence).
std::string capitalised(const std::string &phrase) {
    // The rest is cut at the byte length of the original character, since the upper-case form can
    // take a different number of bytes.
    const std::string first = text::prefix(phrase, 1);
    return text::upper(first) + phrase.substr(first.size());
}

} // namespace

std::optional<PersonInsights> PersonInsights::compute(const ContactThread &thread,
                                                      std::optional<double> baselineAvgLength,
                                                      std::optional<double> baselineReplySeconds,
                                                      const Calendar &calendar) {
    auto report = ReportBuilder::contactReport(thread, calendar);
    if (!report) return std::nullopt;
    PersonInsights insights;
    insights.handleID = thread.handleID;
    insights.displayName = thread.displayName;
    insights.lengthVsBaseline = ratio(report->myAverageLength, baselineAvgLength);
    insights.replyVsBaseline = ratio(report->myMedianReplySeconds, baselineReplySeconds);
    insights.balance = static_cast<double>(report->sentCount) /
                       static_cast<double>(report->sentCount + report->receivedCount);
    // The report is moved out last because the ratios and the balance above still read from it.
    insights.report = std::move(*report);
    return insights;
}

std::optional<std::string> PersonInsights::headline(const std::string &name) const {
    std::vector<Candidate> candidates;
    if (replyVsBaseline) addReplyPhrase(candidates, *replyVsBaseline, name);
    if (report.myInitiationRate) addStartPhrase(candidates, *report.myInitiationRate, name);
    addBalancePhrase(candidates, balance, name);
    if (lengthVsBaseline) addLengthPhrase(candidates, *lengthVsBaseline);
    // A rate of 0.25 gives "25% of the time" with salience 1.75.
    if (report.myDoubleTextRate && *report.myDoubleTextRate >= 0.15) {
        const double d = *report.myDoubleTextRate;
        if (auto p = Figures::percent(d))
            candidates.push_back({"you double-text " + std::to_string(*p) + "% of the time", 1 + 3 * d});
    }
    if (candidates.empty()) return std::nullopt;
    // A stable sort lets ties keep the order in which phrases were added. With a start rate and a
    // balance both at 0.75, each has salience 1.5 and the start phrase leads: "You start 75% of
    // your conversations — and you send 75% of the messages."
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.salience > b.salience; });
    std::string out = capitalised(candidates[0].phrase);
    if (candidates.size() > 1) out += " — and " + candidates[1].phrase;
    return out + ".";
}

json::Json PersonInsights::toJson(const DateCodec &dates) const {
    json::Json out = json::Json::object();
    out["handleID"] = handleID;
    json::putOptional(out, "displayName", displayName);
    out["report"] = report.toJson(dates);
    json::putOptional(out, "lengthVsBaseline", lengthVsBaseline);
    json::putOptional(out, "replyVsBaseline", replyVsBaseline);
    out["balance"] = balance;
    return out;
}

// Keys must match those written by toJson. The ratios and the balance are taken as stored, not
// recalculated from the report.
PersonInsights PersonInsights::fromJson(const json::Json &value, const DateCodec &dates) {
    using namespace JsonFields;
    PersonInsights p;
    p.handleID = getString(value, "handleID");
    p.displayName = optString(value, "displayName");
    p.report =
        getWith(value, "report", [&](const json::Json &v) { return ContactReport::fromJson(v, dates); });
    p.lengthVsBaseline = optDouble(value, "lengthVsBaseline");
    p.replyVsBaseline = optDouble(value, "replyVsBaseline");
    p.balance = getDouble(value, "balance");
    return p;
}

} // namespace brevane
