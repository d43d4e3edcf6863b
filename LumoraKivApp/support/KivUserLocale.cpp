/*
 * Picks a locale id from environment variables and installs it process-wide: the string one
 * function returns is the id the other hands to ICU and Qt.
 */
#include "LumoraKivApp/support/KivUserLocale.hpp"

#include <QGuiApplication>
#include <QLocale>
#include <QString>

#include <unicode/locid.h>

#include <cstdlib>

namespace lumora::KivUserLocale {

std::string fromEnvironment(const std::function<const char *(const char *)> &variable) {
    std::string name;
    for (const char *key : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char *value = variable ? variable(key) : nullptr;
        if (value && *value) {
            name = value;
            break;
        }
    }
    // The cut comes before the comparison so that "C.UTF-8" becomes "C" and falls back too. With
    // neither mark present, npos keeps the whole name.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return kFallback;
    return name;
}

std::string fromEnvironment() {
    return fromEnvironment([](const char *key) { return std::getenv(key); });
}

void apply(const std::string &id) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(id.c_str()), status);
    const QLocale locale(QString::fromStdString(id));
    QLocale::setDefault(locale);
    QGuiApplication::setLayoutDirection(locale.textDirection());
}

} // namespace lumora::KivUserLocale
