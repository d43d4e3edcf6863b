#pragma once
// The locale the user reads dates and times in, taken from the environment the way the C library
// takes it, and made the process's one default for ICU and Qt, so every formatter follows it.
// An environment that names no locale, or the bare C/POSIX one, would give ICU's and Qt's
// language-neutral forms ("2026 M12 15", 24-hour times); those read as US English instead.
#include <functional>
#include <string>

namespace lumora::KivUserLocale {

inline constexpr const char *kFallback = "en_US";

// The first of LC_ALL, LC_TIME and LANG that is set and not empty, as an ICU id without its
// code set or modifier ("de_DE.UTF-8@euro" gives "de_DE"); kFallback for none, "C", "POSIX"
// or "C.UTF-8". `variable` answers like getenv (null when unset).
std::string fromEnvironment(const std::function<const char *(const char *)> &variable);
std::string fromEnvironment();

// ICU's and Qt's default locale becomes `id`, and the application's layout direction follows
// its script: right to left for Arabic, Hebrew, Persian, Urdu and the other right-to-left
// scripts (Qt does not take it from the locale). The windows mirror their layout by it. Called
// once by the application entry, before any window is made.
void apply(const std::string &id);

} // namespace lumora::KivUserLocale
