/*
 * Turns a location into a small text file, its map link built from the coordinates, and gives that
 * file the caller's time.
 */
#include "fotowellpro/engine/location_file.hpp"

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/engine/file_times.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/python_float.hpp"

namespace fotowellpro {

std::string location_map_link(double lat, double lng) {
    const std::string point = python_float_repr(lat) + "," + python_float_repr(lng);
    return std::string("https://") + MAP_HOST + "/maps?q=" + point + "&ll=" + point;
}

void save_location(FotowellPro& engine, const std::string& filename, const PostLocation& location,
                   const DateTime& mtime) {
    const std::string path = filename + "_location.txt";
    std::string content = location.name.value_or("");
    // A latitude or longitude alone gives no link; without a name either, the file is still
    // written, empty.
    if (location.lat && location.lng)
        content += "\n" + location_map_link(*location.lat, *location.lng) + "\n";
    write_file_atomically(path, content);
    // Has to follow the write, which would set a new time.
    set_file_times(path, mtime);
    engine.context().log("geo", " ", true);
}

}  // namespace fotowellpro
