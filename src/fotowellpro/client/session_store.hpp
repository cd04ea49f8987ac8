#pragma once

// The cookie-mapping operations of a client context: what a stored session is
// made of, how it is put into a context and how it is checked.

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/session_file_codec.hpp"

namespace fotowellpro {

// Every cookie of the current session, name to value, in the jar's order; of
// several cookies with one name the last wins.
CookieMapping save_session(FotowellProContext& context);

// Sets each entry as a cookie for every host (no domain, path "/") of the
// current session.
void update_cookies(FotowellProContext& context, const CookieMapping& cookies);

// Makes a logged-in session from the mapping and installs it with the user
// name; user_id stays as it was. Throws MissingEntryError for a mapping without
// "csrftoken", leaving the context as it was.
void load_session(FotowellProContext& context, const std::optional<std::string>& username,
                  const CookieMapping& cookies);

// The session file stream of save_session's mapping.
void save_session_to_file(FotowellProContext& context, std::ostream& file);
// Reads a session file stream and loads it; throws SessionFileError for a
// damaged stream, leaving the context as it was.
void load_session_from_file(FotowellProContext& context, const std::optional<std::string>& username,
                            std::istream& file);

// The user name the session belongs to, or absent. A connection failure or an
// abort is reported and answered with absent; a malformed answer throws
// MissingEntryError.
std::optional<std::string> test_login(FotowellProContext& context);

}  // namespace fotowellpro
