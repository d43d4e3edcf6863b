#include "relay/RelayConfig.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace lumora::relay {

namespace json = brevane::json;

void requirePrivateFile(const std::filesystem::path &file, const std::string &what) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw RelayConfigError("the " + what + " " + file.string() + " cannot be read");
    if (!S_ISREG(st.st_mode)) throw RelayConfigError("the " + what + " " + file.string() + " is not a file");
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw RelayConfigError("the " + what + " " + file.string() + " is open to other users (mode " + mode +
                               "); run: chmod 600 '" + file.string() + "'");
    }
}

RelayConfig RelayConfig::load(const std::filesystem::path &file) {
    requirePrivateFile(file, "configuration file");
    auto text = brevane::files::readFile(file);
    if (!text) throw RelayConfigError("the configuration file " + file.string() + " cannot be read");
    auto config = parse(*text);
    return config;
}

RelayConfig RelayConfig::parse(const std::string &text) {
    RelayConfig c;
    json::Json root;
    try {
        root = json::Json::parse(text);
    } catch (const json::Json::parse_error &e) {
        // Only the place: the parser's own message quotes the text it last read, which may be
        // the secret itself (a string left open, say).
        throw RelayConfigError("the configuration is not valid JSON (at byte " + std::to_string(e.byte) +
                               ")");
    }
    if (!root.is_object()) throw RelayConfigError("the configuration must be a JSON object");
    try {
        if (auto v = json::optString(root, "listen_address")) c.listenAddress = *v;
        if (auto v = json::optInt(root, "port")) c.port = static_cast<int>(*v);
        c.appSecret = json::getString(root, "app_secret");
        c.upstreamBaseURL = json::getString(root, "upstream_base_url");
        c.upstreamKeyFile = json::getString(root, "upstream_key_file");
        if (auto v = json::optString(root, "anthropic_version")) c.anthropicVersion = *v;
        for (const auto &[name, id] : json::getObject(root, "models").items())
            c.models[name] = json::asString(id);
        c.eventLog = json::getString(root, "event_log");
        if (root.contains("limits")) {
            const auto &limits = json::getObject(root, "limits");
            if (auto v = json::optInt(limits, "max_body_bytes"))
                c.maxBodyBytes = static_cast<std::size_t>(std::max<std::int64_t>(*v, 1));
            if (auto v = json::optInt(limits, "requests_per_device_per_minute"))
                c.requestsPerDevicePerMinute = static_cast<int>(*v);
            if (auto v = json::optInt(limits, "upstream_idle_timeout_seconds"))
                c.upstreamIdleTimeoutSeconds = static_cast<int>(*v);
            if (auto v = json::optInt(limits, "worker_threads")) c.workerThreads = static_cast<int>(*v);
        }
    } catch (const json::DecodeError &e) {
        throw RelayConfigError(std::string("the configuration has a missing or mistyped member: ") +
                               e.what());
    }

    if (c.appSecret.size() < 16) throw RelayConfigError("\"app_secret\" must hold at least 16 characters");
    if (!brevane::net::isSafeHeaderValue(c.appSecret))
        throw RelayConfigError("\"app_secret\" must not hold control characters");
    if (c.port < 0 || c.port > 65535) throw RelayConfigError("\"port\" must be 0 to 65535");
    if (!brevane::net::isAllowedURL(c.upstreamBaseURL))
        throw RelayConfigError("\"upstream_base_url\" must be an https URL (or http to a loopback host)");
    if (!c.models.count("anthropic") || !c.models.count("anthropic-small"))
        throw RelayConfigError("\"models\" must map both \"anthropic\" and \"anthropic-small\"");
    if (c.requestsPerDevicePerMinute < 1)
        throw RelayConfigError("\"requests_per_device_per_minute\" must be at least 1");
    if (c.upstreamIdleTimeoutSeconds < 1)
        throw RelayConfigError("\"upstream_idle_timeout_seconds\" must be at least 1");
    if (c.workerThreads < 1) throw RelayConfigError("\"worker_threads\" must be at least 1");
    if (c.eventLog.empty()) throw RelayConfigError("\"event_log\" must name a file");

    requirePrivateFile(c.upstreamKeyFile, "provider key file");
    auto key = brevane::files::readFile(c.upstreamKeyFile);
    if (!key)
        throw RelayConfigError("the provider key file " + c.upstreamKeyFile.string() + " cannot be read");
    c.upstreamKey = brevane::text::trim(*key);
    if (c.upstreamKey.empty())
        throw RelayConfigError("the provider key file " + c.upstreamKeyFile.string() + " is empty");
    if (!brevane::net::isSafeHeaderValue(c.upstreamKey))
        throw RelayConfigError("the provider key file holds more than one line");
    return c;
}

} // namespace lumora::relay
