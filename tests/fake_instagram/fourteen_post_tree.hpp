#pragma once

// What a download of the 14 posts of `fake-instagram --posts 14` leaves in its
// target's folder, so end-to-end tests can hold a tree against a clean run.

#include <filesystem>
#include <set>
#include <string>

#include "fake_instagram/downloaded_files.hpp"

namespace fotowell::fake_instagram {

// The names of the files of a complete download of the 14 posts.
std::set<std::string> expected_files();

// The bytes the fake serves for the file `name` of that tree, feed being the
// profile's name or the hashtag's without its "#".
std::string served_bytes(const std::string& feed, const std::string& name);

}  // namespace fotowell::fake_instagram
