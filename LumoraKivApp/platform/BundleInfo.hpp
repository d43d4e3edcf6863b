#pragma once
// The application bundle's Info.plist: an XML property list beside the executable, or in
// "share/lumora-kiv/" next to its "bin" folder. Values keep their plist kind, so a key that
// holds a number is not read as a text. Immutable after construction; safe to share.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr const char *kRelayBaseURLKey = "LumoraRelayBaseURL";
inline constexpr const char *kRelaySecretKey = "LumoraRelaySecret";
inline constexpr const char *kShortVersionKey = "CFBundleShortVersionString";

struct PlistError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class BundleInfo {
  public:
    BundleInfo() = default;
    // Values as plist kinds map to JSON: string, integer, real, true/false, array, dict;
    // <date> and <data> become {"date": text} / {"data": base64 text} (never read as texts).
    explicit BundleInfo(nlohmann::json values);
    // Texts only (tests and builds that inject values).
    static BundleInfo fromStrings(const std::map<std::string, std::string> &values);

    // Parses an XML property list whose top element is a dict. Throws PlistError.
    static BundleInfo parse(std::string_view xml);
    // Reads the file; nullopt when it does not exist or cannot be parsed.
    static std::optional<BundleInfo> load(const std::filesystem::path &plist);
    // "<dir>/Info.plist", then "<dir>/../share/lumora-kiv/Info.plist"; empty when neither loads.
    static BundleInfo locate(const std::filesystem::path &executableDir);
    // locate() for the running executable (/proc/self/exe).
    static BundleInfo forRunningExecutable();

    // The value under the key when it is a text (also an empty one).
    std::optional<std::string> string(std::string_view key) const;
    bool contains(std::string_view key) const;
    const nlohmann::json &values() const { return m_values; }

  private:
    nlohmann::json m_values = nlohmann::json::object();
};

} // namespace lumora
