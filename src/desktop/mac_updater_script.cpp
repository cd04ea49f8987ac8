/*
 * Builds the updater script by filling a fixed template with tool paths and the applications
 * directory. mac_updater_script replaces each @NAME@ marker through replace_all, after shell_word
 * has made the value fit to stand as a single shell word. The image, destination and other values
 * of one update are not inserted here; the script reads them from its arguments when it runs.
 */
#include "desktop/mac_updater_script.hpp"

#include <string_view>

namespace fotowell::desktop {

namespace {

// One shell word, quoted only when it needs to be (test prefixes may not be plain).
std::string shell_word(std::string_view text) {
    // The empty string fails this test on purpose: it must become '' or the word would vanish from
    // the command.
    if (!text.empty() &&
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789/._-") == std::string_view::npos)
        return std::string(text);
    // Nothing is special inside single quotes except the quote itself, so each one closes the
    // quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // marker cannot loop forever.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The new bundle is first copied under a hidden name beside the destination, and the old one is
// removed only after that copy succeeded. Sharing a directory lets the final mv be a rename
// instead of a second copy. The exit trap detaches the image on failures too, once MOUNT_POINT is
// set. A failed relaunch does not fail the update.
constexpr std::string_view TEMPLATE = R"SH(#!/bin/sh
set -u

IMAGE="$1"
DEST="$2"
RELAUNCH="$3"
PARENT_PID="$4"
LOG="$5"
MOUNT_POINT=""

log() {
    printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >> "$LOG"
}

detach_image() {
    if [ -n "$MOUNT_POINT" ]; then
        @HDIUTIL@ detach "$MOUNT_POINT" -quiet >/dev/null 2>&1 ||
            @HDIUTIL@ detach "$MOUNT_POINT" -force -quiet >/dev/null 2>&1 || true
    fi
}
trap detach_image EXIT

log "Waiting for parent process $PARENT_PID to exit"
while @KILL@ -0 "$PARENT_PID" 2>/dev/null; do
    @SLEEP@ 0.2
done

log "Attaching $IMAGE"
ATTACH_OUTPUT=$(@HDIUTIL@ attach "$IMAGE" -nobrowse -noverify -noautoopen 2>>"$LOG") || exit 1

MOUNT_POINT=$(printf '%s\n' "$ATTACH_OUTPUT" | @AWK@ -F '\t' '/\/Volumes\// { print $NF; exit }')
if [ -z "$MOUNT_POINT" ] || [ ! -d "$MOUNT_POINT" ]; then
    log "No mounted volume found"
    exit 1
fi

SOURCE=$(@FIND@ "$MOUNT_POINT" -mindepth 1 -maxdepth 1 -type d -name '*.app' | @AWK@ 'NR == 1 { print; exit }')
if [ -z "$SOURCE" ]; then
    log "No app bundle found in mounted dmg"
    exit 1
fi

if [ -z "$DEST" ]; then
    DEST=@APPLICATIONS@/$(@BASENAME@ "$SOURCE")
fi
TMP_DEST="$(@DIRNAME@ "$DEST")/.$(@BASENAME@ "$DEST").update.$$"

log "Copying $SOURCE to $TMP_DEST"
@RM@ -rf "$TMP_DEST"
@DITTO@ "$SOURCE" "$TMP_DEST" >>"$LOG" 2>&1 || exit 1

log "Replacing $DEST"
@RM@ -rf "$DEST" >>"$LOG" 2>&1 || exit 1
@MV@ "$TMP_DEST" "$DEST" >>"$LOG" 2>&1 || exit 1

if [ "$RELAUNCH" = "1" ]; then
    log "Relaunching $DEST"
    @OPEN@ "$DEST" >>"$LOG" 2>&1 || true
fi

log "Update complete"
exit 0
)SH";

}  // namespace

std::string mac_updater_script(const MacUpdaterScriptOptions& options) {
    std::string script(TEMPLATE);
    const std::pair<std::string_view, std::string_view> tools[] = {
        {"@HDIUTIL@", "/usr/bin/hdiutil"}, {"@KILL@", "/bin/kill"},
        {"@SLEEP@", "/bin/sleep"},         {"@AWK@", "/usr/bin/awk"},
        {"@FIND@", "/usr/bin/find"},       {"@BASENAME@", "/usr/bin/basename"},
        {"@DIRNAME@", "/usr/bin/dirname"}, {"@RM@", "/bin/rm"},
        {"@DITTO@", "/usr/bin/ditto"},     {"@MV@", "/bin/mv"},
        {"@OPEN@", "/usr/bin/open"},
    };
    // The prefix is joined before quoting, so a prefix with a space still gives one word: "/tmp/a
    // b" turns @RM@ into '/tmp/a b/bin/rm'.
    for (const auto& [marker, path] : tools)
        replace_all(script, marker, shell_word(options.tool_prefix + std::string(path)));
    // In the template "/" and the bundle name follow this marker directly; the shell joins a
    // quoted word with what touches it, so quoting does not break the path.
    replace_all(script, "@APPLICATIONS@", shell_word(options.applications_dir));
    return script;
}

}  // namespace fotowell::desktop
