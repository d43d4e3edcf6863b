/*
 * Turns XML property-list text into a JSON object and answers key lookups from it. The reader
 * makes one forward pass: a single position moves through the text, each read step leaves it just
 * past what it consumed, and nested values are read by recursion. Malformed input throws
 * PlistError, which parse lets through, while load turns it into an empty result so that locate
 * can go on to its next candidate path. When neither path loads, the caller gets a default
 * BundleInfo instead of an error.
 */
#include "LumoraKivApp/platform/BundleInfo.hpp"

#include "Brevane/foundation/Files.hpp"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace lumora {

namespace {

// A small reader for the XML property-list format: elements, text, entities, comments,
// the XML declaration and the DOCTYPE. Enough for Info.plist files; no DTD processing.
class PlistReader {
  public:
    // Keeps only a view, so the text must outlive the reader; the values it returns are copies and
    // do not depend on it.
    explicit PlistReader(std::string_view xml) : m_s(xml) {}

    // readTag insists on '<' at the current position, so skipMisc has to run before each call
    // here. Reading stops at </plist>, and whatever follows it is not looked at.
    nlohmann::json document() {
        skipMisc();
        auto open = readTag();
        if (open.name != "plist") fail("the top element is not <plist>");
        if (open.selfClosing) fail("an empty <plist>");
        skipMisc();
        auto valueTag = readTag();
        auto value = readValue(valueTag);
        skipMisc();
        auto close = readTag();
        if (!close.closing || close.name != "plist") fail("<plist> is not closed");
        return value;
    }

  private:
    struct Tag {
        std::string name;
        bool closing = false;
        bool selfClosing = false;
    };

    // Being [[noreturn]] is what lets readValue end on a call to this without a return value.
    [[noreturn]] void fail(const std::string &why) { throw PlistError("Info.plist: " + why); }

    void skipSpace() {
        while (m_pos < m_s.size() &&
               (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
            ++m_pos;
    }
    // White space, comments, <?...?> and <!DOCTYPE ...>.
    void skipMisc() {
        // Loops because white space, comments and declarations may follow one another in any
        // order. At the end of the text substr yields an empty view, so it returns there without
        // an error and leaves the next reader to complain.
        while (true) {
            skipSpace();
            if (m_s.substr(m_pos, 4) == "<!--") {
                // The search starts after the four opening characters, so the dashes of "<!--"
                // cannot also serve as those of "-->".
                auto end = m_s.find("-->", m_pos + 4);
                if (end == std::string_view::npos) fail("an unclosed comment");
                m_pos = end + 3;
            } else if (m_s.substr(m_pos, 2) == "<?" || m_s.substr(m_pos, 9) == "<!DOCTYPE") {
                auto end = m_s.find('>', m_pos);
                if (end == std::string_view::npos) fail("an unclosed declaration");
                m_pos = end + 1;
            } else {
                return;
            }
        }
    }
    // Consumes one tag through its '>' and keeps only the name and the two slash flags; attributes
    // are dropped. "</dict>" gives closing with name "dict".
    Tag readTag() {
        if (m_pos >= m_s.size() || m_s[m_pos] != '<') fail("an element was expected");
        auto end = m_s.find('>', m_pos);
        if (end == std::string_view::npos) fail("an unclosed tag");
        std::string_view inner = m_s.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        Tag tag;
        if (!inner.empty() && inner.front() == '/') {
            tag.closing = true;
            inner.remove_prefix(1);
        }
        if (!inner.empty() && inner.back() == '/') {
            tag.selfClosing = true;
            inner.remove_suffix(1);
        }
        // Cuts at the first white space: <plist version="1.0"> gives "plist", and "<true />", its
        // slash already removed, gives "true". With no white space nameEnd is npos and the whole
        // of inner is taken.
        auto nameEnd = inner.find_first_of(" \t\r\n");
        tag.name = std::string(inner.substr(0, nameEnd));
        if (tag.name.empty()) fail("an element without a name");
        return tag;
    }
    // Text up to the closing tag of `name`, entities decoded; CDATA sections kept as written.
    std::string readText(const std::string &name) {
        std::string out;
        while (true) {
            if (m_pos >= m_s.size()) fail("<" + name + "> is not closed");
            // CDATA and comments also begin with '<', so both must be tested before the plain '<'
            // branch, which would take them for elements and fail.
            if (m_s.substr(m_pos, 9) == "<![CDATA[") {
                auto end = m_s.find("]]>", m_pos + 9);
                if (end == std::string_view::npos) fail("an unclosed CDATA section");
                out.append(m_s.substr(m_pos + 9, end - m_pos - 9));
                m_pos = end + 3;
            } else if (m_s.substr(m_pos, 4) == "<!--") {
                skipMisc();
            } else if (m_s[m_pos] == '<') {
                // The closing tag is consumed here, so callers of readText must not read it again.
                auto tag = readTag();
                if (!tag.closing || tag.name != name) fail("<" + name + "> holds an element");
                return out;
            } else if (m_s[m_pos] == '&') {
                auto end = m_s.find(';', m_pos);
                if (end == std::string_view::npos) fail("an unterminated entity");
                appendEntity(out, m_s.substr(m_pos + 1, end - m_pos - 1));
                m_pos = end + 1;
            } else {
                out.push_back(m_s[m_pos++]);
            }
        }
    }
    // Takes the entity without its '&' and ';'. For "&#x41;" e is "#x41": hex is true, digits is
    // "41" and 'A' is appended.
    void appendEntity(std::string &out, std::string_view e) {
        if (e == "amp")
            out += '&';
        else if (e == "lt")
            out += '<';
        else if (e == "gt")
            out += '>';
        else if (e == "quot")
            out += '"';
        else if (e == "apos")
            out += '\'';
        else if (e.size() > 1 && e.front() == '#') {
            bool hex = e[1] == 'x' || e[1] == 'X';
            std::string digits(e.substr(hex ? 2 : 1));
            char *end = nullptr;
            unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // Refuses zero, values above the Unicode maximum and the surrogate range, none of
            // which appendUtf8 checks for itself.
            if (digits.empty() || *end != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                fail("a bad character reference");
            appendUtf8(out, static_cast<char32_t>(cp));
        } else {
            fail("an unknown entity &" + std::string(e) + ";");
        }
    }
    // The lead byte carries the top bits and each following byte six more. U+20AC takes the
    // three-byte branch and becomes E2 82 AC.
    static void appendUtf8(std::string &out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Expects the value's opening tag to be consumed already and reads through its closing tag;
    // arrays and dicts call back into it for their contents.
    nlohmann::json readValue(const Tag &tag) {
        if (tag.closing) fail("a value was expected");
        const auto &n = tag.name;
        if (n == "true" || n == "false") {
            // The long form <true></true> still has a closing tag to consume; left in place, it
            // would be taken for the next element.
            if (!tag.selfClosing) readText(n);
            return n == "true";
        }
        if (n == "string") return tag.selfClosing ? std::string() : readText(n);
        if (n == "integer" || n == "real") {
            std::string text = tag.selfClosing ? std::string() : readText(n);
            char *end = nullptr;
            if (n == "integer") {
                long long v = std::strtoll(text.c_str(), &end, 10);
                // The empty check is needed because strtoll stops at once on "", where *end is
                // already '\0'.
                if (text.empty() || *end != '\0') fail("a bad <integer>");
                return v;
            }
            double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0') fail("a bad <real>");
            return v;
        }
        if (n == "date" || n == "data") {
            std::string text = tag.selfClosing ? std::string() : readText(n);
            // Wrapped as a one-entry object such as {"date": "..."}, which keeps the type and
            // means BundleInfo::string does not return it as a string.
            return nlohmann::json{{n, text}};
        }
        if (n == "array") {
            auto array = nlohmann::json::array();
            if (tag.selfClosing) return array;
            while (true) {
                skipMisc();
                auto next = readTag();
                // Any other closing tag goes on to readValue, which rejects it.
                if (next.closing && next.name == "array") return array;
                array.push_back(readValue(next));
            }
        }
        if (n == "dict") {
            auto dict = nlohmann::json::object();
            if (tag.selfClosing) return dict;
            while (true) {
                skipMisc();
                auto next = readTag();
                if (next.closing && next.name == "dict") return dict;
                if (next.name != "key" || next.closing) fail("a <dict> entry without <key>");
                std::string key = next.selfClosing ? std::string() : readText("key");
                skipMisc();
                // A repeated key overwrites the earlier entry, so the last one wins.
                dict[key] = readValue(readTag());
            }
        }
        fail("an unknown element <" + n + ">");
    }

    std::string_view m_s;
    // Never passes m_s.size(), which substr relies on: it throws when the start lies beyond the
    // end.
    std::size_t m_pos = 0;
};

} // namespace

BundleInfo::BundleInfo(nlohmann::json values) : m_values(std::move(values)) {
    // Anything but an object becomes an empty one, so lookups by key find nothing instead of
    // meeting another JSON type.
    if (!m_values.is_object()) m_values = nlohmann::json::object();
}

BundleInfo BundleInfo::fromStrings(const std::map<std::string, std::string> &values) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto &[k, v] : values)
        object[k] = v;
    return BundleInfo(std::move(object));
}

BundleInfo BundleInfo::parse(std::string_view xml) {
    auto root = PlistReader(xml).document();
    if (!root.is_object()) throw PlistError("Info.plist: the top value is not a <dict>");
    return BundleInfo(std::move(root));
}

std::optional<BundleInfo> BundleInfo::load(const std::filesystem::path &plist) {
    auto bytes = brevane::files::readFile(plist);
    // No bytes and bad XML give the same empty result; a caller that needs the reason should use
    // parse.
    if (!bytes) return std::nullopt;
    try {
        return parse(*bytes);
    } catch (const PlistError &) {
        return std::nullopt;
    }
}

BundleInfo BundleInfo::locate(const std::filesystem::path &executableDir) {
    // The order is the priority: a file beside the executable wins, and one there that does not
    // parse is passed over for the share folder. For /opt/kiv/bin the second candidate is
    // /opt/kiv/bin/../share/lumora-kiv/Info.plist.
    for (const auto &candidate :
         {executableDir / "Info.plist", executableDir / ".." / "share" / "lumora-kiv" / "Info.plist"}) {
        if (auto info = load(candidate)) return *info;
    }
    return BundleInfo();
}

BundleInfo BundleInfo::forRunningExecutable() {
    std::error_code ec;
    // Linux keeps this link to the running binary, so the result does not depend on the working
    // directory. The error_code overload reports failure through ec rather than throwing.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return BundleInfo();
    return locate(exe.parent_path());
}

// Does no conversion: a key holding an integer or boolean gives nullopt, just like a missing key.
// Use contains to tell the two apart.
std::optional<std::string> BundleInfo::string(std::string_view key) const {
    auto it = m_values.find(std::string(key));
    if (it == m_values.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool BundleInfo::contains(std::string_view key) const { return m_values.contains(std::string(key)); }

} // namespace lumora
