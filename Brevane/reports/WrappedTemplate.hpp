#pragma once
// The constant head of every yearly report page: the document head with its whole inline style
// sheet, up to and including the opening of the body and a line feed. It loads no font, image
// or script. Thread-safe.
#include <string_view>

namespace brevane::WrappedTemplate {

std::string_view page();

} // namespace brevane::WrappedTemplate
