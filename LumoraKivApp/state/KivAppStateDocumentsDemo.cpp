// The demo's sample document: an introduction between a made-up person (not in the sample
// workspace) and the first sample contact (the person it is for unless the caller names one),
// so the Documents page is filled in demo mode.
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"

namespace {

constexpr const char *kDemoIntroducedName = "Noor Ellison";

} // namespace

brevane::KivDocument KivAppState::storeDemoDocument(const std::optional<std::string> &personName,
                                                    const std::optional<std::string> &handleID,
                                                    const std::optional<std::string> &sourceItemID) {
    const std::string firstName(lumora::KivSampleNames::contact(1).firstName);
    const std::string contactName =
        firstName + " " + std::string(lumora::KivSampleNames::contact(1).lastName);
    return m_documents->create(
        std::string("Intro: ") + kDemoIntroducedName + " \u00d7 " + contactName,
        std::string("Hi ") + firstName + " \u2014 meet " + kDemoIntroducedName +
            " (cc'd). She produces branded podcast series and is casting hosts for the spring slate, "
            "so you two should talk before the upfronts. I'll let you take it from here.",
        personName.value_or(contactName), handleID, sourceItemID, m_clock());
}
