#pragma once

// Remembers per profile what was last downloaded, in one INI file, so that a
// later run fetches only what is newer and follows a profile that changed its
// name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fotowellpro/engine/ini_document.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// The stamp text, "%Y-%m-%dT%H:%M:%S.%f%z", such as
// 2024-01-02T04:04:05.000000+0100.
std::string format_stamp(const DateTime& time);
// Reads a stamp as strptime reads that pattern (one- or two-digit fields, one
// to six digits of fraction, an offset as +HHMM, +HH:MM or Z); nullopt when it
// does not fit or names an impossible time.
std::optional<DateTime> parse_stamp(std::string_view text);
// Microseconds since the epoch; a naive value counts as UTC. Compares two
// times as instants whatever their offsets.
std::int64_t epoch_microseconds(const DateTime& time);

// A stored profile id: a whole decimal number, white space around it
// allowed; nullopt for anything else.
std::optional<std::int64_t> parse_profile_id(std::string_view text);

// The configuration directory's "latest-stamps.ini".
std::filesystem::path get_default_stamps_filename(const std::filesystem::path& config_dir);

// Each change is made under a lock on top of the file as it is then, so stores
// of several jobs or programs on one file keep each other's changes.
class LatestStamps {
  public:
    // Reads the file when it exists; throws IniParseError when it is not
    // valid INI.
    explicit LatestStamps(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    std::optional<std::int64_t> get_profile_id(const std::string& profile_name) const;
    void save_profile_id(const std::string& profile_name, std::int64_t id);
    // Moves every known key of old_name's section into new_name's (created
    // when missing), replacing values there, and drops old_name's section.
    void rename_profile(const std::string& old_name, const std::string& new_name);

    // The epoch (UTC) when missing or malformed, so everything counts as new.
    DateTime get_last_post_timestamp(const std::string& profile_name) const;
    DateTime get_last_tagged_timestamp(const std::string& profile_name) const;
    DateTime get_last_reels_timestamp(const std::string& profile_name) const;
    DateTime get_last_igtv_timestamp(const std::string& profile_name) const;
    DateTime get_last_story_timestamp(const std::string& profile_name) const;
    void set_last_post_timestamp(const std::string& profile_name, const DateTime& time);
    void set_last_tagged_timestamp(const std::string& profile_name, const DateTime& time);
    void set_last_reels_timestamp(const std::string& profile_name, const DateTime& time);
    void set_last_igtv_timestamp(const std::string& profile_name, const DateTime& time);
    void set_last_story_timestamp(const std::string& profile_name, const DateTime& time);

    // Empty text when missing.
    std::string get_profile_pic(const std::string& profile_name) const;
    void set_profile_pic(const std::string& profile_name, const std::string& profile_pic);

  private:
    DateTime get_timestamp(const std::string& section, std::string_view key) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    void save() const;
    std::filesystem::path folder() const;
    void reload();

    std::filesystem::path path_;
    IniDocument document_;
};

}  // namespace fotowellpro
