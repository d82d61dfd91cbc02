#pragma once
// Repairs for JSON text that the page writes and strict readers refuse.

#include <string>

namespace kavri::ipc {

// JSON.stringify writes a lone UTF-16 surrogate (say, half of an emoji cut off by a
// slice) as a \uD800–\uDFFF escape. It is no Unicode character and the JSON reader
// refuses the whole text. Each such escape becomes \uFFFD, as a browser's text encoder
// does; escaped surrogate pairs and all other text stay exactly as they are.
std::string replace_lone_surrogate_escapes(std::string text);

}  // namespace kavri::ipc
