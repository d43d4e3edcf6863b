// Standing agent tasks: their JSON form and the step to the next firing in local time.
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"
#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

namespace {

namespace Tasks = brevane::KivScheduledAgentTasks;
namespace dates = brevane::dates;
using brevane::KivScheduledAgentTask;

TEST(KivScheduledAgentTask, NextFireSteps) {
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    const auto at = [](int y, int m, int d, int h = 9) { return dates::localDate(y, m, d, h); };
    struct Case {
        const char *cadence;
        std::optional<std::int64_t> everyDays;
        brevane::Date after;
        std::optional<brevane::Date> expected;
    };
    const Case cases[] = {
        {"daily", 10, at(2025, 3, 29), at(2025, 3, 30)}, // across the clock change: still 09:00
        {"weekly", std::nullopt, at(2025, 3, 5), at(2025, 3, 12)},
        {"monthly", std::nullopt, at(2025, 1, 31), at(2025, 2, 28)},
        {"monthly", std::nullopt, at(2025, 2, 28), at(2025, 3, 28)},
        {"every_n_days", std::nullopt, at(2025, 3, 5), at(2025, 3, 6)},
        {"every_n_days", 0, at(2025, 3, 5), at(2025, 3, 6)},
        {"every_n_days", -3, at(2025, 3, 5), at(2025, 3, 6)},
        {"every_n_days", 400, at(2025, 1, 1), at(2026, 1, 1)},
        {"once", std::nullopt, at(2025, 3, 5), std::nullopt},
        {"Daily", std::nullopt, at(2025, 3, 5), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tasks::nextFire(c.after, c.cadence, c.everyDays), c.expected)
            << c.cadence << " " << dates::iso8601(c.after);
}

TEST(KivScheduledAgentTask, JsonForm) {
    const KivScheduledAgentTask bare{"0F8C7D2E-5B1A-4C3D-9E8F-112233445566",
                                     "Check in",
                                     "Who waits?",
                                     "weekly",
                                     std::nullopt,
                                     brevane::Date{762825600.75},
                                     brevane::Date{762912000},
                                     std::nullopt};
    const std::string text = Tasks::encode({bare});
    EXPECT_EQ(
        text,
        R"([{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","title":"Check in","instruction":"Who waits?",)"
        R"("cadence":"weekly","createdAt":"2025-03-05T00:00:00Z","nextFireAt":"2025-03-06T00:00:00Z"}])");
    auto full = bare;
    full.createdAt = brevane::Date{762825600};
    full.everyDays = 3;
    full.lastFiredAt = brevane::Date{762900000};
    EXPECT_EQ(Tasks::decode(Tasks::encode({full, full})), (std::vector<KivScheduledAgentTask>{full, full}));
    // Lower-case ids read upper-case; null optionals and unknown keys are ignored.
    EXPECT_EQ(
        Tasks::decode(R"([{"id":"0f8c7d2e-5b1a-4c3d-9e8f-112233445566","title":"Check in",)"
                      R"("instruction":"Who waits?","cadence":"weekly","createdAt":"2025-03-04T00:00:00Z",)"
                      R"("nextFireAt":"2025-03-05T00:00:00Z","everyDays":null,"extra":1}])")[0]
            .id,
        bare.id);
    for (const char *bad :
         {R"([{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","title":"t","instruction":"i",)"
          R"("cadence":"daily","createdAt":"2025-03-04T00:00:00Z"}])",
          R"([{"id":"x","title":"t","instruction":"i","cadence":"daily",)"
          R"("createdAt":"2025-03-04T00:00:00Z","nextFireAt":"2025-03-05T00:00:00Z"}])",
          R"([{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","title":"t","instruction":"i",)"
          R"("cadence":"daily","createdAt":762825600,"nextFireAt":"2025-03-05T00:00:00Z"}])",
          R"({"tasks":[]})"})
        EXPECT_THROW(Tasks::decode(bad), brevane::json::DecodeError) << bad;
}

} // namespace
