// libFuzzer target for the typed-stream text extraction (bytes shaped by other people's
// messages). Build by hand, see README.md beside this file; not part of the CI build.
#include "Brevane/sources/TypedStream.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto text = brevane::TypedStream::extractText({data, size});
    if (text && text->empty()) __builtin_trap(); // a decoded text is never empty
    return 0;
}
