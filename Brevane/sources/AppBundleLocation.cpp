/*
 * Sorts a bundle path into one of three places by looking for known folder names in its text.
 */
#include "Brevane/sources/AppBundleLocation.hpp"

namespace brevane {

AppBundleLocation appBundleLocation(std::string_view path) {
    // Tested first, so a path that also contains an Applications folder still counts as
    // translocated.
    if (path.find("/AppTranslocation/") != std::string_view::npos ||
        path.starts_with("/private/var/folders/") || path.starts_with("/var/folders/"))
        return AppBundleLocation::translocated;
    if (path.starts_with("/Applications/") || path.find("/Applications/") != std::string_view::npos)
        return AppBundleLocation::installed;
    return AppBundleLocation::outsideApplications;
}

} // namespace brevane
