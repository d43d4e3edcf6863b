#include "LumoraKivApp/relay/KivRelaySetup.hpp"

namespace lumora::KivRelaySetup {

std::string sentence(Problem problem, std::string_view address) {
    const std::string where = std::string(" as the README\u2019s \u201c") + kReadmeSection +
                              "\u201d section shows, then reopen Ostrel.";
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::notConfigured:
        return "Ostrel has no relay set up, so it can\u2019t reach its model; add the relay\u2019s address "
               "and "
               "app secret" +
               where;
    case Problem::refused:
        return "The relay refused Ostrel\u2019s app secret, so it can\u2019t reach its model; set the secret "
               "the relay expects" +
               where;
    case Problem::unreachable:
        return "Ostrel couldn\u2019t reach the relay" +
               (address.empty() ? std::string() : " at " + std::string(address)) +
               ", so it can\u2019t reach its model; start the relay there and refresh, or correct its "
               "address" +
               where;
    }
    return {};
}

bool retryCanHelp(Problem problem) { return problem == Problem::none || problem == Problem::unreachable; }

} // namespace lumora::KivRelaySetup
