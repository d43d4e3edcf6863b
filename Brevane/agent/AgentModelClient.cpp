/*
 * Measures a model request by the byte length of its JSON, and reduces an exception's runtime type
 * to a bare class name; the two functions share no state.
 */
#include "Brevane/agent/AgentModelClient.hpp"

#include "Brevane/agent/AgentWire.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace brevane {

std::int64_t contextBytes(std::string_view system, const std::vector<Agent::ChatMessage> &messages,
                          const std::vector<Agent::ToolDef> &tools) {
    nlohmann::json request = nlohmann::json::object();
    request["system"] = std::string(system);
    request["messages"] = Agent::encode(messages);
    request["tools"] = Agent::encode(tools);
    return static_cast<std::int64_t>(Agent::compactJSON(request).size());
}

std::string errorTypeName(const std::exception &error) {
    const char *mangled = typeid(error).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle hands back a malloc buffer, so it is freed once copied; free accepts the null
    // left by a failure.
    std::free(demangled);
    // Searching back from the first '<' skips scopes inside template arguments:
    // app::Box<app::Item> gives Box<app::Item>.
    const auto templateStart = name.find('<');
    const auto scope = name.rfind("::", templateStart);
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

} // namespace brevane
