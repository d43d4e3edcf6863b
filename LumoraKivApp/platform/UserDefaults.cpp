/*
 * Holds settings as one JSON object in memory and writes the whole object to a file on every
 * change. Getters answer from memory; store and change update it and call write under m_mutex,
 * then report the result to the listener once that lock is released. When a write fails, the new
 * values stay in memory marked unsaved, and a later change or saveUnsaved tries again.
 */
#include "LumoraKivApp/platform/UserDefaults.hpp"

#include "Brevane/foundation/Json.hpp"

#include <utility>

namespace lumora {

namespace {

// Valid JSON of another kind, such as an array, is refused too: the lookups and erasures by key
// need an object.
nlohmann::json decodeObject(std::string_view bytes) {
    auto parsed = brevane::json::parse(bytes);
    if (!parsed.is_object()) throw brevane::json::DecodeError("the defaults file is not an object");
    return parsed;
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : m_stored(std::move(file)) {
    m_values = m_stored.load<nlohmann::json>(decodeObject, nlohmann::json::object());
    // What was loaded counts as written, the baseline that kept() reports.
    m_written = m_values;
}

std::filesystem::path UserDefaults::defaultLocation(const brevane::PlatformPaths &paths) {
    std::filesystem::path file = paths.configFolder / "defaults.json";
    // Earlier builds wrote to the folder's name twice; such a file moves, once, to its place.
    std::filesystem::path doubled = paths.configFolder / "lumora-kiv" / "defaults.json";
    std::error_code ec;
    // An existing file in the proper place is never overwritten. If the move fails, the proper
    // path is returned all the same.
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

// Accepts several stored forms: true, 2, 0.5 and "YES" give true, while 0, "True", null, a list or
// a missing key give false. String matching is exact.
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

// No value means erase the key. The file is written even when nothing differs.
void UserDefaults::store(std::string_view key, std::optional<nlohmann::json> value) {
    bool unsaved = false;
    {
        std::lock_guard lock(m_mutex);
        if (value)
            m_values[std::string(key)] = std::move(*value);
        else
            m_values.erase(std::string(key));
        // Writing inside the lock keeps the file in step with the order of the changes.
        unsaved = !write();
    }
    notifyWrite(unsaved);
}

bool UserDefaults::saveUnsaved() {
    bool unsaved = false;
    {
        std::lock_guard lock(m_mutex);
        // With nothing pending, neither the file nor the listener is touched.
        if (!m_unsaved) return true;
        unsaved = !write();
    }
    notifyWrite(unsaved);
    return !unsaved;
}

// The caller must hold m_mutex. Exceptions end here, so a failed save shows only in the result and
// in m_unsaved.
bool UserDefaults::write() {
    try {
        if (auto moved = m_stored.save(
                brevane::json::write(m_values, {.sortedKeys = true, .escapeSlashes = false, .pretty = true})))
            m_movedAside = std::move(moved);
        m_unsaved = false;
        // Moves on only after a successful save, so after a failure it still holds the last values
        // saved or loaded.
        m_written = m_values;
    } catch (const std::exception &) {
        // A full disk or a folder that refuses writes: the value serves from memory meanwhile.
        m_unsaved = true;
    }
    return !m_unsaved;
}

std::optional<UserDefaults::Kept> UserDefaults::kept() const {
    std::lock_guard lock(m_mutex);
    if (!m_unsaved) return std::nullopt;
    return Kept{m_values, m_written};
}

void UserDefaults::change(const std::function<void(nlohmann::json &values)> &edit) {
    bool unsaved = false;
    {
        std::lock_guard lock(m_mutex);
        // The edit works on a copy, so one that throws or leaves something other than an object
        // changes nothing and writes nothing.
        nlohmann::json values = m_values;
        edit(values);
        if (!values.is_object()) return;
        m_values = std::move(values);
        unsaved = !write();
    }
    notifyWrite(unsaved);
}

bool UserDefaults::hasUnsaved() const {
    std::lock_guard lock(m_mutex);
    return m_unsaved;
}

void UserDefaults::setOnWrite(std::function<void(bool unsaved)> onWrite) {
    std::lock_guard lock(m_listenerMutex);
    m_onWrite = std::move(onWrite);
}

void UserDefaults::notifyWrite(bool unsaved) {
    // Held during the call, so another thread replacing the listener waits until a running one has
    // returned.
    std::lock_guard lock(m_listenerMutex);
    if (m_onWrite) m_onWrite(unsaved);
}

std::optional<std::filesystem::path> UserDefaults::setAsideUnreadable() {
    std::lock_guard lock(m_mutex);
    return m_stored.setAside();
}

bool UserDefaults::wasUnreadable() const {
    std::lock_guard lock(m_mutex);
    return m_stored.wasUnreadable();
}

std::optional<std::filesystem::path> UserDefaults::takeMovedAside() {
    std::lock_guard lock(m_mutex);
    // Clears the path as it is taken, so one move is reported once.
    return std::exchange(m_movedAside, std::nullopt);
}

} // namespace lumora
