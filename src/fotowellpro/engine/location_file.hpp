#pragma once
#include <string>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/post_records.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// The map address of a point: both "q" and "ll" carry "lat,lng" in the
// shortest form that reads back to the same numbers.
std::string location_map_link(double lat, double lng);

// Writes filename "_location.txt": the name, then with coordinates a line
// feed, the map link and a line feed. Replaces any earlier file.
void save_location(FotowellPro& engine, const std::string& filename, const PostLocation& location,
                   const DateTime& mtime);

}  // namespace fotowellpro
