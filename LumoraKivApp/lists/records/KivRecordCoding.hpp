#pragma once
// Coding rules the decisions-file records share. Pure functions; safe from any thread.
#include <string>
#include <string_view>

namespace lumora::KivRecordCoding {

// A stored UUID text, accepted in either case and returned upper-case, so that equality and
// map keys agree with freshly made ids. Throws json::DecodeError when it is not a UUID.
std::string uuid(std::string_view text);

} // namespace lumora::KivRecordCoding
