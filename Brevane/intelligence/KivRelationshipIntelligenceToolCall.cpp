/*
 * Turns the JSON text a model sends with a tool use into a typed ToolCall. The text is parsed
 * first, then one Reader copies the keys into their fields, picking the conversion by the field's
 * type. A mismatch only marks the Reader as failed, so the reads may run in any sequence and the
 * verdict is taken once, after the last of them.
 */
#include "Brevane/intelligence/KivRelationshipIntelligenceToolCall.hpp"

#include "Brevane/foundation/Json.hpp"

#include <cmath>
#include <limits>

namespace brevane::KivRelationshipIntelligence {
namespace {

using json::Json;

// Unlike the rest of the system, a whole-valued float is an integer here: the model writes
// 5.0 now and then, and the executors clamp what they read anyway.
std::optional<std::int64_t> integerValue(const Json &value) {
    // An unsigned number also answers true to is_number_integer, so it is excluded here and gets
    // its own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // 9223372036854775808 fits in the unsigned type but is one past the signed maximum; a
        // plain cast would turn it negative.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        constexpr double kTwo63 = 9223372036854775808.0;
        // The lower bound is inclusive and the upper exclusive because -2^63 fits in the result
        // while 2^63 does not. Casting a double outside that range is undefined, so the test must
        // come before the cast.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -kTwo63 || d >= kTwo63) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Each read leaves the field absent for a missing key or null, and fails on any other mismatch.
class Reader {
  public:
    explicit Reader(const Json &object) : m_object(object) {}
    bool ok() const { return m_ok; }

    void read(const char *key, std::optional<std::string> &field) {
        if (const Json *value = find(key)) {
            if (value->is_string())
                field = value->get<std::string>();
            else
                m_ok = false;
        }
    }
    void read(const char *key, std::optional<std::int64_t> &field) {
        if (const Json *value = find(key)) {
            field = integerValue(*value);
            // Only a present, non-null value gets this far, so an empty result means a wrong type,
            // a fraction or an overflow.
            if (!field) m_ok = false;
        }
    }
    void read(const char *key, std::optional<bool> &field) {
        if (const Json *value = find(key)) {
            if (value->is_boolean())
                field = value->get<bool>();
            else
                m_ok = false;
        }
    }
    void read(const char *key, std::optional<std::vector<std::string>> &field) {
        const Json *value = find(key);
        if (!value) return;
        if (!value->is_array()) {
            m_ok = false;
            return;
        }
        // Gathered apart from the field, so a list such as ["a", 3] leaves the field untouched. An
        // empty array still gives a present, empty list.
        std::vector<std::string> items;
        for (const auto &item : *value) {
            if (!item.is_string()) {
                m_ok = false;
                return;
            }
            items.push_back(item.get<std::string>());
        }
        field = std::move(items);
    }

  private:
    const Json *find(const char *key) const {
        auto it = m_object.find(key);
        return it == m_object.end() || it->is_null() ? nullptr : &*it;
    }

    // Held by reference: the parsed object must outlive the Reader, as it does in call().
    const Json &m_object;
    bool m_ok = true;
};

} // namespace

std::optional<ToolCall> call(const Agent::ToolUse &use) {
    auto parsed = json::tryParseBounded(use.inputJSON);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    ToolCall c;
    Reader r(*parsed);
    r.read("person", c.person);
    r.read("group", c.group);
    r.read("terms", c.terms);
    r.read("from", c.from);
    r.read("start", c.start);
    r.read("end", c.end);
    r.read("kind", c.kind);
    r.read("direction", c.direction);
    r.read("goal", c.goal);
    r.read("title", c.title);
    r.read("task", c.task);
    r.read("question", c.question);
    r.read("note", c.note);
    r.read("name", c.name);
    r.read("definition", c.definition);
    r.read("people", c.people);
    r.read("dueAt", c.dueAt);
    r.read("cursor", c.cursor);
    r.read("messagesPerContact", c.messagesPerContact);
    r.read("activeWithinDays", c.activeWithinDays);
    r.read("quietForDays", c.quietForDays);
    r.read("hasOpenWork", c.hasOpenWork);
    r.read("limit", c.limit);
    r.read("body", c.body);
    r.read("documentID", c.documentID);
    r.read("instruction", c.instruction);
    r.read("cadence", c.cadence);
    r.read("everyDays", c.everyDays);
    r.read("startAt", c.startAt);
    r.read("taskID", c.taskID);
    r.read("enabled", c.enabled);
    r.read("hour", c.hour);
    r.read("includeWeekends", c.includeWeekends);
    r.read("operation", c.operation);
    r.read("entity", c.entity);
    // By now some fields may be filled beside the bad one; the partial result is dropped.
    if (!r.ok()) return std::nullopt;
    return c;
}

} // namespace brevane::KivRelationshipIntelligence
