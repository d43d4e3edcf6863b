/*
 * Converts Qt's argument list to the standard strings the flag parser takes; the list constructor
 * parses first, then delegates to the flags one, so both set the object up the same way.
 */
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"

#include <string>
#include <vector>

KivLaunchOptions::KivLaunchOptions(lumora::KivLaunchFlags flags, QObject *parent)
    : QObject(parent), m_flags(flags) {}

KivLaunchOptions::KivLaunchOptions(const QStringList &arguments, QObject *parent)
    : KivLaunchOptions(parse(arguments), parent) {}

lumora::KivLaunchFlags KivLaunchOptions::parse(const QStringList &arguments) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(arguments.size()));
    for (const auto &argument : arguments)
        args.push_back(argument.toStdString());
    return lumora::KivLaunchFlags::parse(args);
}
