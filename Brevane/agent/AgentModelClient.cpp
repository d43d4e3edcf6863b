#include "Brevane/agent/AgentModelClient.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace brevane {

std::string errorTypeName(const std::exception &error) {
    const char *mangled = typeid(error).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    const auto templateStart = name.find('<');
    const auto scope = name.rfind("::", templateStart);
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

} // namespace brevane
