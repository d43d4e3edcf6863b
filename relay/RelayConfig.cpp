/*
 * Turns the operator's JSON text into a RelayConfig, or throws RelayConfigError at the first
 * problem it meets. load() checks the file's mode and reads it; parse() then takes the members
 * through small readers that settle presence, type, range and the wording of a refusal. Length and
 * format rules follow, and each provider key file is read after the other checks of its section,
 * so a returned RelayConfig already holds the keys. UpstreamURL::parse splits the base URL into
 * its parts, and hostHeader() joins host and port again.
 */
#include "relay/RelayConfig.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace lumora::relay {

namespace {

using Json = brevane::json::Json;

// Members read with their full name in every refusal, so the operator knows which line to fix.
RelayConfigError badMember(const std::string &name, const std::string &why) {
    // Returns the error instead of throwing it, so that callers write the throw themselves and the
    // end of the path is plain to see.
    return RelayConfigError("the configuration has a missing or mistyped member: \"" + name + "\" " + why);
}

// A member set to null counts as absent: an optional one keeps its default, a required one is
// refused as missing. The pointer leads into `object` and is valid only as long as that is.
const Json *find(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The README's examples write what the operator must fill in between angle brackets. The value is
// not repeated: it may be the secret itself.
bool isPlaceholder(std::string_view value) {
    // Blanks around the value are ignored, and the size test keeps a lone "<" from counting as
    // both brackets.
    const auto trimmed = brevane::text::trim(value);
    return trimmed.size() >= 2 && trimmed.front() == '<' && trimmed.back() == '>';
}

// None when the member is absent; a member of the wrong type is an error, not a reason to fall
// back on the default. `key` is what is looked up, `name` the full path shown in the refusal.
std::optional<std::string> optText(const Json &object, const char *key, const std::string &name) {
    const Json *v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw badMember(name, "must be a text");
    if (isPlaceholder(v->get_ref<const std::string &>()))
        throw RelayConfigError("\"" + name +
                               "\" still holds a placeholder from the README (a text in angle brackets); put "
                               "your own value there");
    return v->get<std::string>();
}

// Only absence is refused here. An empty text passes, so members that need content, such as
// "state" and "event_log", are tested for it by the callers.
std::string text(const Json &object, const char *key, const std::string &name) {
    auto v = optText(object, key, name);
    if (!v) throw badMember(name, "is missing");
    return *v;
}

std::optional<std::int64_t> optInteger(const Json &object, const char *key, const std::string &name,
                                       std::int64_t min, std::int64_t max = std::numeric_limits<int>::max()) {
    const Json *v = find(object, key);
    if (!v) return std::nullopt;
    // A number written with a fraction is refused even when it is whole, so 5.0 does not pass for
    // 5.
    if (!v->is_number_integer()) throw badMember(name, "must be a whole number");
    auto n = v->get<std::int64_t>();
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) n = max + 1;
    if (n < min || n > max)
        throw RelayConfigError("\"" + name + "\" must be " + std::to_string(min) + " to " +
                               std::to_string(max));
    return n;
}

// Leaves `out` alone when the member is absent, which keeps the default already there. The upper
// bound is the largest int, so the cast loses nothing: 4294967296 is refused instead of being cut
// to 0.
void readInt(const Json &object, const char *key, const std::string &prefix, int &out, std::int64_t min) {
    if (auto v = optInteger(object, key, prefix + key, min)) out = static_cast<int>(*v);
}

// False for an empty text. Only ASCII digits count, so a sign or a blank is refused too.
bool digitsOnly(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads a one-line secret from a file. The mode is checked before the content is read, and the
// value is trimmed before the header test, so the newline an editor leaves at the end does no harm
// while a line break inside the value is refused.
std::string privateText(const std::filesystem::path &file, const std::string &what) {
    requirePrivateFile(file, what);
    auto content = brevane::files::readFile(file);
    if (!content) throw RelayConfigError("the " + what + " " + file.string() + " cannot be read");
    auto value = brevane::text::trim(*content);
    if (value.empty()) throw RelayConfigError("the " + what + " " + file.string() + " is empty");
    if (!brevane::net::isSafeHeaderValue(value))
        throw RelayConfigError("the " + what + " " + file.string() + " holds more than one line");
    return value;
}

// Reads the "phone" section in two passes: first each member's presence and type, then the rules
// on their values. Absent limits keep the defaults of PhoneConfig.
PhoneConfig parsePhone(const Json &section) {
    if (!section.is_object()) throw badMember("phone", "must be an object");
    PhoneConfig p;
    const std::string n = "phone.";
    p.line = text(section, "line", n + "line");
    p.providerURL = text(section, "provider_url", n + "provider_url");
    p.providerKeyFile = text(section, "provider_key_file", n + "provider_key_file");
    p.webhookSecret = text(section, "webhook_secret", n + "webhook_secret");
    p.state = text(section, "state", n + "state");
    if (const Json *limits = find(section, "limits")) {
        if (!limits->is_object()) throw badMember(n + "limits", "must be an object");
        const std::string l = n + "limits.";
        readInt(*limits, "requests_per_minute", l, p.requestsPerMinute, 1);
        readInt(*limits, "requests_per_address_per_minute", l, p.requestsPerAddressPerMinute, 1);
        readInt(*limits, "requests_per_device_per_minute", l, p.requestsPerDevicePerMinute, 1);
        readInt(*limits, "inbound_per_minute", l, p.inboundPerMinute, 1);
        readInt(*limits, "max_queued_per_device", l, p.maxQueuedPerDevice, 1);
        // Zero is accepted here, unlike for the other phone limits, which start at 1.
        readInt(*limits, "max_wait_ms", l, p.maxWaitMS, 0);
        readInt(*limits, "provider_threads", l, p.providerThreads, 1);
        readInt(*limits, "registration_minutes", l, p.registrationMinutes, 1);
        readInt(*limits, "registrations_per_address", l, p.registrationsPerAddress, 1);
        readInt(*limits, "queued_text_hours", l, p.queuedTextHours, 1);
        readInt(*limits, "refusals_per_address_per_minute", l, p.refusalsPerAddressPerMinute, 1);
        readInt(*limits, "refusal_addresses", l, p.refusalAddresses, 1);
    }
    const auto &line = p.line;
    // The length test comes first, so line[0] and line[1] exist when they are read. The 8 to 16
    // characters include the "+", which leaves 7 to 15 digits, and the first digit may not be 0.
    if (line.size() < 8 || line.size() > 16 || line[0] != '+' || line[1] == '0' ||
        !digitsOnly(std::string_view(line).substr(1)))
        throw badMember(n + "line", "must be a number in E.164 form (\"+\" and 7 to 15 digits)");
    if (!brevane::net::isAllowedURL(p.providerURL))
        throw badMember(n + "provider_url", "must be an https URL (or http to a loopback host)");
    if (p.webhookSecret.size() < 16)
        throw badMember(n + "webhook_secret", "must hold at least 16 characters");
    if (p.state.empty()) throw badMember(n + "state", "must name a file");
    // Comes last, so the key file is touched only once the rest of the section has passed.
    p.providerKey = privateText(p.providerKeyFile, "phone provider key file");
    return p;
}

} // namespace

// Splits the URL by hand into tls, host, port and path. For "host:8443/v1/" after the scheme, the
// authority is "host:8443", which gives host "host" and port "8443", and the path ends as "/v1".
UpstreamURL UpstreamURL::parse(const std::string &url) {
    const std::string what = "\"upstream_base_url\" ";
    if (!brevane::net::isAllowedURL(url))
        throw RelayConfigError(what + "must be an https URL (or http to a loopback host)");
    UpstreamURL u;
    auto schemeEnd = url.find("://");
    // Lower case first, since a scheme may be written in capitals: "HTTPS" must not end up as a
    // plain connection.
    auto scheme = brevane::text::lower(url.substr(0, schemeEnd));
    u.tls = scheme == "https";
    std::string rest = url.substr(schemeEnd + 3);
    // Stopping at "?" and "#" as well keeps a query that follows the host directly out of the
    // authority; it lands in `path` and is refused below. It also means that an "@" in the path is
    // not mistaken for a user name.
    auto pathStart = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "" : rest.substr(pathStart);
    if (authority.find('@') != std::string::npos) throw RelayConfigError(what + "must not hold a user name");
    if (path.find_first_of("?#") != std::string::npos)
        throw RelayConfigError(what + "must not hold a query or fragment");
    std::string port;
    // An IPv6 host stands in brackets because it holds colons itself: "[::1]:8080" gives host
    // "::1" and port "8080". Without a closing bracket, close + 1 wraps round to 0, `after` is the
    // whole authority again, and its leading "[" is refused as a malformed host.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        u.host = authority.substr(1, close - 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw RelayConfigError(what + "has a malformed host");
            port = after.substr(1);
            if (port.empty()) throw RelayConfigError(what + "has an empty port");
        }
    } else {
        auto colon = authority.rfind(':');
        // With no colon, substr up to npos takes the whole authority and `port` stays empty, which
        // selects the default below.
        u.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) throw RelayConfigError(what + "has an empty port");
        }
    }
    if (u.host.empty()) throw RelayConfigError(what + "has no host");
    if (!port.empty()) {
        // The digit and length tests run before std::stoi, which would otherwise throw its own
        // exception on letters or on a number too long for an int.
        if (!digitsOnly(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535)
            throw RelayConfigError(what + "has a port that is not 1 to 65535");
        // Writing the number out anew drops leading zeros: "0443" becomes "443", which
        // hostHeader() then recognises as the default port.
        u.port = std::to_string(std::stoi(port));
    } else {
        u.port = u.tls ? "443" : "80";
    }
    // A path of slashes alone becomes empty, and "/v1//" becomes "/v1".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    u.path = path;
    return u;
}

std::string UpstreamURL::hostHeader() const {
    // Puts back the brackets that parse() took off an IPv6 host; without them its colons would run
    // into the port's.
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // The port is named only when it is not the scheme's default: 443 is left out with tls, but 80
    // with tls is written.
    if (port != (tls ? "443" : "80")) h += ":" + port;
    return h;
}

// Throws unless `file` is a regular file that gives group and others no permission at all. stat
// follows symbolic links, so it is the target's mode that counts.
void requirePrivateFile(const std::filesystem::path &file, const std::string &what) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw RelayConfigError("the " + what + " " + file.string() + " cannot be read");
    if (!S_ISREG(st.st_mode)) throw RelayConfigError("the " + what + " " + file.string() + " is not a file");
    // The mask covers the bits of group and others: 0600 and 0400 pass, while 0640 leaves 040 and
    // is refused.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw RelayConfigError("the " + what + " " + file.string() + " is open to other users (mode " + mode +
                               "); run: chmod 600 '" + file.string() + "'");
    }
}

RelayConfig RelayConfig::load(const std::filesystem::path &file) {
    requirePrivateFile(file, "configuration file");
    auto content = brevane::files::readFile(file);
    if (!content) throw RelayConfigError("the configuration file " + file.string() + " cannot be read");
    return parse(*content);
}

// Needs more than the text it is given: it also reads the provider key files named there, so those
// must exist with private modes for a valid text to pass. The result is returned only when every
// check has passed.
RelayConfig RelayConfig::parse(const std::string &source) {
    RelayConfig c;
    Json root;
    try {
        root = Json::parse(source);
    } catch (const Json::parse_error &e) {
        // Only the place: the parser's own message quotes the text it last read, which may be
        // the secret itself (a string left open, say).
        throw RelayConfigError("the configuration is not valid JSON (at byte " + std::to_string(e.byte) +
                               ")");
    }
    if (!root.is_object()) throw RelayConfigError("the configuration must be a JSON object");

    if (auto v = optText(root, "listen_address", "listen_address")) c.listenAddress = *v;
    // Port 0 is within the range, so a configuration may ask for it.
    if (auto v = optInteger(root, "port", "port", 0, 65535)) c.port = static_cast<int>(*v);
    c.appSecret = text(root, "app_secret", "app_secret");
    c.upstreamBaseURL = text(root, "upstream_base_url", "upstream_base_url");
    c.upstreamKeyFile = text(root, "upstream_key_file", "upstream_key_file");
    if (auto v = optText(root, "anthropic_version", "anthropic_version")) c.anthropicVersion = *v;
    const Json *models = find(root, "models");
    if (!models) throw badMember("models", "is missing");
    if (!models->is_object()) throw badMember("models", "must be an object");
    // Every name in the object is kept, not only the two required further down.
    for (const auto &[name, id] : models->items()) {
        if (!id.is_string()) throw badMember("models." + name, "must be a text");
        if (isPlaceholder(id.get_ref<const std::string &>()))
            throw RelayConfigError(
                "\"models." + name +
                "\" still holds a placeholder from the README; put there the id of a model "
                "as your upstream provider's list of models names it");
        c.models[name] = id.get<std::string>();
    }
    c.eventLog = text(root, "event_log", "event_log");
    if (const Json *list = find(root, "forwarded_by")) {
        if (!list->is_array()) throw badMember("forwarded_by", "must be a list of addresses");
        // Goes by index so that a refusal can name the entry, as in "forwarded_by[1]" for the
        // second one.
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (!(*list)[i].is_string())
                throw badMember("forwarded_by[" + std::to_string(i) + "]", "must be a text");
            c.forwardedBy.push_back((*list)[i].get<std::string>());
        }
    }
    if (const Json *limits = find(root, "limits")) {
        if (!limits->is_object()) throw badMember("limits", "must be an object");
        const std::string p = "limits.";
        // Does not go through readInt, whose bound is the largest int: a body limit of 3000000000
        // is accepted here.
        if (auto v = optInteger(*limits, "max_body_bytes", p + "max_body_bytes", 1,
                                std::numeric_limits<std::int64_t>::max()))
            c.maxBodyBytes = static_cast<std::size_t>(*v);
        readInt(*limits, "requests_per_minute", p, c.chatLimits.perMinute, 1);
        readInt(*limits, "requests_per_address_per_minute", p, c.chatLimits.perAddressPerMinute, 1);
        readInt(*limits, "requests_per_device_per_minute", p, c.chatLimits.perDevicePerMinute, 1);
        readInt(*limits, "events_per_minute", p, c.eventLimits.perMinute, 1);
        readInt(*limits, "events_per_address_per_minute", p, c.eventLimits.perAddressPerMinute, 1);
        readInt(*limits, "events_per_device_per_minute", p, c.eventLimits.perDevicePerMinute, 1);
        readInt(*limits, "max_connections", p, c.maxConnections, 1);
        readInt(*limits, "max_connections_per_address", p, c.maxConnectionsPerAddress, 1);
        readInt(*limits, "request_head_timeout_seconds", p, c.requestHeadTimeoutSeconds, 1);
        readInt(*limits, "request_body_timeout_seconds", p, c.requestBodyTimeoutSeconds, 1);
        readInt(*limits, "upstream_idle_timeout_seconds", p, c.upstreamIdleTimeoutSeconds, 1);
        readInt(*limits, "stream_timeout_seconds", p, c.streamTimeoutSeconds, 1);
        // Like "port", this one may be 0; the limits above start at 1.
        readInt(*limits, "threads", p, c.threads, 0);
    }

    // Without a "phone" section, or with one set to null, c.phone stays as RelayConfig sets it up.
    // A section that is there must be complete, or the whole configuration is refused.
    if (const Json *phone = find(root, "phone")) c.phone = parsePhone(*phone);

    if (c.appSecret.size() < 16) throw RelayConfigError("\"app_secret\" must hold at least 16 characters");
    if (!brevane::net::isSafeHeaderValue(c.appSecret))
        throw RelayConfigError("\"app_secret\" must not hold control characters");
    UpstreamURL::parse(c.upstreamBaseURL); // refuses what the server could not call
    if (!c.models.count("anthropic") || !c.models.count("anthropic-small"))
        throw RelayConfigError("\"models\" must map both \"anthropic\" and \"anthropic-small\"");
    if (c.eventLog.empty()) throw RelayConfigError("\"event_log\" must name a file");

    requirePrivateFile(c.upstreamKeyFile, "provider key file");
    auto key = brevane::files::readFile(c.upstreamKeyFile);
    if (!key)
        throw RelayConfigError("the provider key file " + c.upstreamKeyFile.string() + " cannot be read");
    // Trimmed before the tests below, so a file of blanks counts as empty and a final newline is
    // not taken for a second line.
    c.upstreamKey = brevane::text::trim(*key);
    if (c.upstreamKey.empty())
        throw RelayConfigError("the provider key file " + c.upstreamKeyFile.string() + " is empty");
    if (!brevane::net::isSafeHeaderValue(c.upstreamKey))
        throw RelayConfigError("the provider key file holds more than one line");
    return c;
}

} // namespace lumora::relay
