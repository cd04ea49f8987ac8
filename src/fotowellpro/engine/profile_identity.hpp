#pragma once

// Recognising a profile by its numeric id, so that one that changed its name
// keeps its folder (or its id file, or its stamps) under the new name.

#include <cstdint>
#include <optional>
#include <string>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// Where the id of the profile name (lower-cased) is kept: "id" in the
// profile's folder when the directory pattern names the profile or the
// target, else "<name>_id" in the pattern's folder.
std::string profile_id_path(const FotowellPro& engine, const std::string& profile_name);

// The stored id; absent when there is no id file or it holds no integer.
std::optional<std::int64_t> load_profile_id(const FotowellPro& engine,
                                            const std::string& profile_name);

// Writes the profile's id file, creating its folder.
void save_profile_id(FotowellPro& engine, const Profile& profile);

// The profile of that name, or, when the stored id (from stamps when given,
// else from the id file) now belongs to another name, the profile under its
// new name, with the old folder, id file or stamps section moved to it.
// Throws ProfileNotExistsException when neither name nor stored id finds one.
Profile check_profile_id(FotowellPro& engine, const std::string& profile_name,
                         LatestStamps* latest_stamps = nullptr);

}  // namespace fotowellpro
