/*
 * Ties a profile name to a numeric id kept on disk or in a LatestStamps store, and follows the
 * profile when its name changes. check_profile_id looks up both the name and the stored id, and
 * the id wins when they disagree. The directory pattern decides the layout on disk: a folder per
 * profile holding the id file, or a shared folder with one id file per name. Paths are built from
 * lower-cased names throughout, so saving, loading and moving agree on them.
 */
#include "fotowellpro/engine/profile_identity.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/text.hpp"

namespace fs = std::filesystem;

namespace fotowellpro {
namespace {

// Selects the layout for both profile_id_path and move_profile_files; if the two chose
// differently, a moved id would not be found again.
bool pattern_names_profile(const FotowellPro& engine) {
    return format_string_contains_key(engine.settings().dirname_pattern, "profile") ||
           format_string_contains_key(engine.settings().dirname_pattern, "target");
}

// The profile's folder by the plain substitution of the directory pattern.
std::string profile_directory(const FotowellPro& engine, const std::string& lower_name) {
    return PatternFormatter().format(
        engine.settings().dirname_pattern,
        {{"profile", FormatValue::text(lower_name)}, {"target", FormatValue::text(lower_name)}});
}

// The folder of the "<name>_id" files of a pattern that names no profile.
std::string id_file_in_shared_folder(const FotowellPro& engine, const std::string& lower_name) {
    return PatternFormatter().format(engine.settings().dirname_pattern) + "/" + lower_name + "_id";
}

// Renames the whole profile folder, id file included, or in a shared folder just the id file:
// "Old" to "New" moves "old_id" to "new_id". A failing rename throws filesystem_error.
void move_profile_files(const FotowellPro& engine, const std::string& old_name,
                        const std::string& new_name) {
    const std::string old_lower = unicode_lower(old_name);
    const std::string new_lower = unicode_lower(new_name);
    if (pattern_names_profile(engine)) {
        // The new name's folder may lie below a folder of its own that does
        // not exist yet, as "{profile}/posts" has it.
        const fs::path target = profile_directory(engine, new_lower);
        // A target of a single component has no parent to create.
        if (target.has_parent_path())
            fs::create_directories(target.parent_path());
        fs::rename(profile_directory(engine, old_lower), target);
    } else
        fs::rename(id_file_in_shared_folder(engine, old_lower),
                   id_file_in_shared_folder(engine, new_lower));
}

}  // namespace

std::string profile_id_path(const FotowellPro& engine, const std::string& profile_name) {
    const std::string lower = unicode_lower(profile_name);
    if (pattern_names_profile(engine))
        return join_paths(profile_directory(engine, lower), "id");
    // The shared folder is formatted without a profile or target value, which is possible because
    // the pattern uses neither key.
    return join_paths(PatternFormatter().format(engine.settings().dirname_pattern), lower + "_id");
}

std::optional<std::int64_t> load_profile_id(const FotowellPro& engine,
                                            const std::string& profile_name) {
    // A file that cannot be opened for whatever reason counts as no stored id.
    std::ifstream in(profile_id_path(engine, profile_name), std::ios::binary);
    if (!in)
        return std::nullopt;
    // The whole content is passed on, including the newline that save_profile_id writes after the
    // number.
    return parse_profile_id(std::string(std::istreambuf_iterator<char>(in), {}));
}

void save_profile_id(FotowellPro& engine, const Profile& profile) {
    const fs::path path = profile_id_path(engine, profile.username());
    // A path without a directory part lies in the current directory and needs no folder.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    write_file_durably(path, std::to_string(profile.userid()) + "\n");
    engine.context().log("Stored ID " + std::to_string(profile.userid()) + " for profile " +
                         profile.username() + ".");
}

// Looks the name up first, then compares the result with the stored id. Without a stored id, a
// profile found by name has its id saved, so that a later change of name can be noticed.
Profile check_profile_id(FotowellPro& engine, const std::string& profile_name,
                         LatestStamps* latest_stamps) {
    FotowellProContext& context = engine.context();
    std::optional<Profile> profile;
    // The failure is held back rather than thrown at once, since the stored id may still lead to
    // the profile.
    std::optional<ProfileNotExistsException> not_found;
    try {
        profile = Profile::from_username(context, profile_name);
    } catch (const ProfileNotExistsException& error) {
        not_found = error;
    }
    // Exactly one place is consulted: the id file is not read when stamps are given.
    const std::optional<std::int64_t> stored_id = latest_stamps
                                                      ? latest_stamps->get_profile_id(profile_name)
                                                      : load_profile_id(engine, profile_name);
    // Covers a name that no longer resolves and a name now held by someone else. If 5 is stored
    // and the lookup returns id 8, the profile with id 5 is the one wanted.
    if (stored_id && (!profile || profile->userid() != *stored_id)) {
        const std::string id_text = std::to_string(*stored_id);
        context.log(profile ? "Profile " + profile_name + " does not match the stored unique ID " +
                                  id_text + "."
                            : "Trying to find profile " + profile_name + " using its unique ID " +
                                  id_text + ".");
        // If this lookup throws, nothing has been moved yet and the stored id remains as it was.
        Profile by_id = Profile::from_id(context, *stored_id);
        const std::string new_name = by_id.username();
        // The name is unchanged, so there is nothing to move. The comparison is case-sensitive.
        if (new_name == profile_name) {
            context.error("Warning: Profile " + profile_name +
                          " could not be retrieved by its name, but by its ID.");
            return by_id;
        }
        context.error("Profile " + profile_name + " has changed its name to " + new_name + ".");
        if (latest_stamps)
            latest_stamps->rename_profile(profile_name, new_name);
        else
            move_profile_files(engine, profile_name, new_name);
        return by_id;
    }
    // A stored id that gets this far matched the profile found by name, so the optional holds a
    // value.
    if (stored_id)
        return *profile;
    if (profile) {
        if (latest_stamps)
            latest_stamps->save_profile_id(profile->username(), profile->userid());
        else
            save_profile_id(engine, *profile);
        return *profile;
    }
    // Neither a stored id nor a profile is left here, so the caller gets the lookup's own error
    // with its message.
    if (not_found)
        throw *not_found;
    throw ProfileNotExistsException("Profile " + profile_name + " does not exist.");
}

}  // namespace fotowellpro
