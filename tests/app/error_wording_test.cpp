/*
 * Throws one error after another, catches each as a std::exception and compares the type name and
 * the user's message worked out from it. Each row of the table holds a function that throws and
 * the two texts expected. The messages are of three sorts: a fixed sentence for certain kinds, the
 * error's own text with the blanks around it removed, and a fallback naming the type when nothing
 * is left of that text.
 */
#include "app/error_wording.hpp"

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fotowell::testing {
namespace {

using namespace app;

using namespace fotowellpro;

// A kind of login error the engine does not have, which keeps its base's type
// name: the wording goes by what the error is, not by the name it reports.
class CheckpointRequiredException : public LoginException {
  public:
    using LoginException::LoginException;
};

struct Case {
    // A function rather than a stored exception: kept by value as a std::exception, the error
    // would lose its derived type, which is what the wording goes by.
    std::function<void()> raise;
    // The reported name, which can differ from the C++ class: CheckpointRequiredException reports
    // "LoginException" and MissingFieldError reports "KeyError".
    std::string type_name;
    // The whole sentence, compared exactly. For a missing JSON key it names the field, which the
    // library's error text contains; a value of the wrong type gives the same sentence without a
    // field.
    std::string message;
};

TEST(ErrorWordingTest, WordsEachErrorByItsOwnKind) {
    // Texts such as "x" or "429" in the first rows must not show up in the message, since a fixed
    // sentence replaces them. Further down the text itself counts: " Enter the code. \n" becomes
    // "Enter the code.", while " \t " is trimmed to nothing and gives "Unexpected error
    // (FotowellProException).".
    const std::vector<Case> cases{
        {[] { throw ProfileNotExistsException("Profile natgeo does not exist."); },
         "ProfileNotExistsException",
         "No Instagram profile found with that username. Double-check the spelling."},
        {[] { throw PrivateProfileNotFollowedException("x"); },
         "PrivateProfileNotFollowedException",
         "This profile is private and the logged-in account does not follow it. Use an account "
         "that follows them."},
        {[] { throw LoginRequiredException(); }, "LoginRequiredException",
         "Instagram requires you to be logged in for this content. Add a valid session on the "
         "Session Auth tab and try again."},
        {[] { throw LoginException("x"); }, "LoginException",
         "Login/session problem. Re-authenticate on the Session Auth tab."},
        {[] { throw BadCredentialsException("x"); }, "BadCredentialsException",
         "The saved session is invalid or expired. Re-authenticate on the Session Auth tab."},
        {[] { throw TooManyRequestsException("429"); }, "TooManyRequestsException",
         "Instagram is rate-limiting requests right now. Wait several minutes before trying "
         "again, and avoid running many downloads back-to-back."},
        {[] { throw ConnectionException("timeout"); }, "ConnectionException",
         "Could not reach Instagram. Check your internet connection and try again."},
        {[] { throw QueryReturnedNotFoundException("404"); }, "QueryReturnedNotFoundException",
         "Instagram returned 'not found' for this target. It may have been deleted or made "
         "private."},
        // Kinds derived from listed ones that are not listed themselves keep their own text.
        {[] { throw TwoFactorAuthRequiredException(" Enter the code. \n"); },
         "TwoFactorAuthRequiredException", "Enter the code."},
        {[] { throw TwoFactorAuthRequiredException(); }, "TwoFactorAuthRequiredException",
         "Unexpected error (TwoFactorAuthRequiredException)."},
        {[] { throw CheckpointRequiredException(" challenge "); }, "LoginException", "challenge"},
        {[] { throw QueryReturnedBadRequestException(" Bad query. "); },
         "QueryReturnedBadRequestException", "Bad query."},
        {[] { throw FotowellProException(" \t "); }, "FotowellProException",
         "Unexpected error (FotowellProException)."},
        {[] { throw AbortDownloadException("Redirected to login page."); },
         "AbortDownloadException", "Redirected to login page."},
        // Errors from outside the engine.
        {[] { throw std::runtime_error("  Download folder is not writable.  "); },
         "std::runtime_error", "Download folder is not writable."},
        {[] { throw std::runtime_error(""); }, "std::runtime_error",
         "Unexpected error (std::runtime_error)."},
        {[] { throw std::bad_alloc(); }, "std::bad_alloc", "std::bad_alloc"},
        // A field of the service's answer missing or of the wrong kind.
        {[] { (void)Json::parse(R"({"count": 3})").at("edges"); }, "nlohmann::detail::out_of_range",
         "Instagram's answer was not in the form this program expects (field 'edges' missing). "
         "Try again later."},
        {[] { (void)Json::parse(R"({"end_cursor": 7})").at("end_cursor").get<std::string>(); },
         "nlohmann::detail::type_error",
         "Instagram's answer was not in the form this program expects. Try again later."},
        {[] { throw MissingFieldError::key("display_url"); }, "KeyError",
         "Instagram's answer was not in the form this program expects (field 'display_url' "
         "missing). Try again later."},
        {[] {
             // The expected words are the standard library's and the system's, passed on
             // unchanged, so this row depends on how the platform phrases them.
             throw std::filesystem::filesystem_error(
                 "cannot create", std::make_error_code(std::errc::permission_denied));
         },
         "std::filesystem::filesystem_error", "filesystem error: cannot create: Permission denied"},
    };
    for (const Case& c : cases) {
        // All rows share the checks below, so the trace tells which one failed. Two rows have the
        // type TwoFactorAuthRequiredException; there the compared messages tell them apart.
        SCOPED_TRACE(c.type_name);
        try {
            c.raise();
            // Records the failure and goes on to the next row.
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& error) {
            // The catch is by reference, which keeps the thrown type visible to both functions; a
            // catch by value would cut it down to std::exception.
            EXPECT_EQ(error_type_name(error), c.type_name);
            EXPECT_EQ(friendly_error_message(error), c.message);
        }
    }
}

}  // namespace
}  // namespace fotowell::testing
