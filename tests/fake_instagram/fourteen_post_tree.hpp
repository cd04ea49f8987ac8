#pragma once

// What a download of the 14 posts of `fake-instagram --posts 14` leaves in its
// target's folder, so end-to-end tests can hold a tree against a clean run.

#include <filesystem>
#include <set>
#include <string>

namespace fotowell::fake_instagram {

// The names of the files of a complete download of the 14 posts.
std::set<std::string> expected_files();

// The bytes the fake serves for the file `name` of that tree, feed being the
// profile's name or the hashtag's without its "#".
std::string served_bytes(const std::string& feed, const std::string& name);

// The names in a folder; empty when it does not exist.
std::set<std::string> files_in(const std::filesystem::path& folder);

std::string read_file(const std::filesystem::path& file);

}  // namespace fotowell::fake_instagram
