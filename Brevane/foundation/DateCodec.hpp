#pragma once
// How a record writes and reads its dates, chosen by the caller that carries it: the default is
// seconds since 2001-01-01 as a JSON number, ISO-8601 text is offered. Pure; thread-safe.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Json.hpp"

namespace brevane {

struct DateCodec {
    json::Json (*encode)(Date) = &encodeReferenceSeconds;
    Date (*decode)(const json::Json &) = &decodeReferenceSeconds; // throws json::DecodeError

    static json::Json encodeReferenceSeconds(Date date);
    static Date decodeReferenceSeconds(const json::Json &value);
    static json::Json encodeIso8601(Date date);
    static Date decodeIso8601(const json::Json &value);
    static DateCodec iso8601() { return {&encodeIso8601, &decodeIso8601}; }
};

} // namespace brevane
