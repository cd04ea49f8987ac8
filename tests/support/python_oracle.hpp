#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fotowell::testing {

// Runs a python3 script as an independent reference for byte-exact formats.
// The script reads stdin_data from standard input (sys.stdin.buffer) and its
// standard output (bytes) is returned. Extra environment entries ("NAME=value")
// can be given in env_prefix. Throws std::runtime_error when python3 fails.
std::string run_python(std::string_view script, std::string_view stdin_data = {},
                       std::string_view env_prefix = {});

// One python3 start for many inputs (starting python3 dominates test time):
// function_source defines `def oracle(data: bytes) -> bytes`, which is applied
// to each input in turn; the results come back in the same order.
std::vector<std::string> run_python_each(std::string_view function_source,
                                         const std::vector<std::string>& inputs,
                                         std::string_view env_prefix = {});

// The script's standard output as lines, for scripts that print one result
// per line. Throws as run_python does.
std::vector<std::string> run_python_lines(std::string_view script);

// Values cross between the two programs as hex strings so that no quoting or
// encoding can blur them.
std::string to_hex(std::string_view bytes);
std::string from_hex(std::string_view hex);

// A list as ":hex:hex..." (empty list: empty text), the form the scripts print
// with PY_ITEMS.
std::string hex_items(const std::vector<std::string>& values);

inline constexpr const char* PY_ITEMS =
    "def items(xs):\n"
    "    return ''.join(':' + (x if isinstance(x, bytes) else x.encode()).hex() for x in xs)\n";

// A python list literal of bytes values, for handing inputs to a script.
std::string python_bytes_list(const std::vector<std::string>& values);

}  // namespace fotowell::testing
