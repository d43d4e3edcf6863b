// Morning-brief setting and day keys.
#include "Brevane/intelligence/KivPhoneProactive.hpp"

#include "Brevane/foundation/Json.hpp"

namespace brevane::KivPhoneProactive {

void to_json(nlohmann::ordered_json &out, const MorningBrief &brief) {
    out = nlohmann::ordered_json::object();
    out["enabled"] = brief.enabled;
    out["minutesFromMidnight"] = brief.minutesFromMidnight;
    out["includeWeekends"] = brief.includeWeekends;
    json::putOptional(out, "lastSentDay", brief.lastSentDay);
}

void from_json(const nlohmann::json &in, MorningBrief &brief) {
    json::requireObject(in, "morning brief");
    brief.enabled = json::getBool(in, "enabled");
    brief.minutesFromMidnight = json::getInt(in, "minutesFromMidnight");
    brief.includeWeekends = json::getBool(in, "includeWeekends");
    brief.lastSentDay = json::optString(in, "lastSentDay");
}

std::string dayKey(Date date) {
    const dates::LocalComponents local = dates::localComponents(date);
    return std::to_string(local.year) + "-" + std::to_string(local.month) + "-" + std::to_string(local.day);
}

} // namespace brevane::KivPhoneProactive
