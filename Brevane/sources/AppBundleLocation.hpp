#pragma once
// Where the application bundle lies, and whether a permission granted now could fail to last.
// Pure functions on the path exactly as passed.
#include <string_view>

namespace brevane {

enum class AppBundleLocation { translocated, outsideApplications, installed };

AppBundleLocation appBundleLocation(std::string_view bundlePath);
inline bool preventsPersistentPermission(AppBundleLocation location) {
    return location == AppBundleLocation::translocated;
}

} // namespace brevane
