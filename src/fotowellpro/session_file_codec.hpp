#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fotowellpro {

// Cookie name to cookie value, in the cookie jar's order.
using CookieMapping = std::vector<std::pair<std::string, std::string>>;

// A session file that cannot be read, or a mapping that cannot be written as
// one. The message names the problem and, for reading, the byte offset.
struct SessionFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of a session file holding the mapping: an object-serialisation
// stream of protocol 4, framed. A name given twice keeps its first place and
// its last value, as a mapping would. Throws SessionFileError when a name or
// value is not valid UTF-8, since such a file could never be read back.
std::string encode_session_file(const CookieMapping& cookies);

// The mapping held by a session file of protocol 2 to 5. Only the few opcodes
// a cookie mapping needs are understood; any other opcode, a damaged or
// truncated stream, or a result that is not a mapping of texts throws
// SessionFileError. Memory use stays proportional to the input's size.
CookieMapping decode_session_file(std::string_view bytes);

}  // namespace fotowellpro
