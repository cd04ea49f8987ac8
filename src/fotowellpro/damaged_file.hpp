#pragma once

#include <filesystem>

namespace fotowellpro {

// Moves a file of ours that could not be read out of the way, for the user
// to recover by hand: to NAME.damaged, or NAME.damaged_2, _3, ... when
// earlier copies are there, so that a second damage never overwrites the
// first, not even one moved there meanwhile. Answers where it went; throws
// std::filesystem::filesystem_error when the file cannot be moved.
std::filesystem::path move_damaged_aside(const std::filesystem::path& file);

}  // namespace fotowellpro
