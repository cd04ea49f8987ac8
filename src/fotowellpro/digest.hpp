#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace fotowellpro {

// Raw BLAKE2b digest of digest_size bytes (1 to 64), unkeyed.
std::string blake2b_digest(std::string_view data, std::size_t digest_size);

// URL-safe Base64 ("-" and "_") without "=" padding.
std::string base64url_nopad(std::string_view bytes);

// Lower-case hexadecimal SHA-256 of data.
std::string sha256_hex(std::string_view data);

// Lower-case hexadecimal SHA-256 of a file's content, read in chunks so large
// installers need no matching memory. Throws std::runtime_error when the file
// cannot be opened or read.
std::string sha256_file_hex(const std::filesystem::path& file);

}  // namespace fotowellpro
