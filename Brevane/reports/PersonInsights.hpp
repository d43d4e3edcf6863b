#pragma once
// One person's report set against the user's own baseline (usual length and reply time, which
// the caller supplies), with a one-sentence headline of what stands out. A plain value with a
// JSON form (the id, the handle, is not written); pure, thread-safe.
#include <optional>
#include <string>

#include "Brevane/reports/ReportBuilder.hpp"

namespace brevane {

struct PersonInsights {
    std::string handleID;
    std::optional<std::string> displayName;
    ContactReport report;
    std::optional<double> lengthVsBaseline; // my average length here ÷ the baseline length
    std::optional<double> replyVsBaseline;  // my median reply here ÷ the baseline reply time
    double balance = 0;                     // my share of the conversation's messages

    const std::string &id() const { return handleID; }
    bool operator==(const PersonInsights &) const = default;

    // None when the thread has no report (too few messages). A missing, zero or negative
    // baseline leaves its ratio absent.
    static std::optional<PersonInsights> compute(const ContactThread &thread,
                                                 std::optional<double> baselineAvgLength,
                                                 std::optional<double> baselineReplySeconds,
                                                 const Calendar &calendar);

    // The two most salient differences as one sentence; none when nothing stands out. A
    // figure with no finite whole number (a reply ratio of 0, say) offers no phrase.
    std::optional<std::string> headline(const std::string &name) const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static PersonInsights fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
