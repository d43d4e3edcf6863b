#include "LumoraKivApp/platform/UserDefaults.hpp"

#include "Brevane/foundation/Json.hpp"

namespace lumora {

namespace {

nlohmann::json decodeObject(std::string_view bytes) {
    auto parsed = brevane::json::parse(bytes);
    if (!parsed.is_object()) throw brevane::json::DecodeError("the defaults file is not an object");
    return parsed;
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : m_stored(std::move(file)) {
    m_values = m_stored.load<nlohmann::json>(decodeObject, nlohmann::json::object());
}

std::filesystem::path UserDefaults::defaultLocation(const brevane::PlatformPaths &paths) {
    std::filesystem::path file = paths.configFolder / "defaults.json";
    // Earlier builds wrote to the folder's name twice; such a file moves, once, to its place.
    std::filesystem::path doubled = paths.configFolder / "lumora-kiv" / "defaults.json";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) && std::filesystem::is_regular_file(doubled, ec)) {
        std::filesystem::rename(doubled, file, ec);
        if (!ec) std::filesystem::remove(doubled.parent_path(), ec); // only when left empty
    }
    return file;
}

std::optional<nlohmann::json> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(std::string(key));
    if (it == m_values.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

bool UserDefaults::boolean(std::string_view key) const {
    auto v = value(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0;
    if (v->is_string()) {
        auto s = v->get<std::string>();
        return s == "YES" || s == "yes" || s == "true" || s == "1";
    }
    return false;
}

void UserDefaults::setString(std::string_view key, std::string_view value) {
    store(key, nlohmann::json(std::string(value)));
}

void UserDefaults::setBool(std::string_view key, bool value) { store(key, nlohmann::json(value)); }

void UserDefaults::remove(std::string_view key) { store(key, std::nullopt); }

void UserDefaults::store(std::string_view key, std::optional<nlohmann::json> value) {
    std::lock_guard lock(m_mutex);
    nlohmann::json next = m_values;
    if (value)
        next[std::string(key)] = std::move(*value);
    else
        next.erase(std::string(key));
    m_stored.save(brevane::json::write(next, {.sortedKeys = true, .escapeSlashes = false, .pretty = true}));
    m_values = std::move(next);
}

} // namespace lumora
