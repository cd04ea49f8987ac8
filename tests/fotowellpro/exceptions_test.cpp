/*
 * Checks which exception classes can be caught through which base classes, and what an exception
 * says about itself. A helper throws one type and tries to catch another, so each expectation in
 * the first two tests states that an inheritance relation exists or is absent. The last test
 * compares messages and type names.
 */
#include "fotowellpro/exceptions.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace fotowellpro {
namespace {

// Thrown has to be constructible from a string literal. The catch-all turns a mismatch into false,
// so the thrown exception cannot escape and end the test early.
template <class Caught, class Thrown>
bool caught_as() {
    try {
        throw Thrown("x");
    } catch (const Caught&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(ExceptionsTest, EngineBaseCatchesTheTreeButNotAbort) {
    EXPECT_TRUE((caught_as<FotowellProException, BadCredentialsException>()));
    EXPECT_TRUE((caught_as<FotowellProException, TwoFactorAuthRequiredException>()));
    EXPECT_TRUE((caught_as<FotowellProException, QueryReturnedNotFoundException>()));
    EXPECT_TRUE((caught_as<FotowellProException, TooManyRequestsException>()));
    EXPECT_FALSE((caught_as<FotowellProException, AbortDownloadException>()));
    EXPECT_TRUE((caught_as<Error, AbortDownloadException>()));
}

TEST(ExceptionsTest, ConnectionAndLoginSubtrees) {
    EXPECT_TRUE((caught_as<ConnectionException, QueryReturnedNotFoundException>()));
    EXPECT_TRUE((caught_as<ConnectionException, TooManyRequestsException>()));
    EXPECT_FALSE((caught_as<ConnectionException, QueryReturnedBadRequestException>()));
    EXPECT_FALSE((caught_as<ConnectionException, QueryReturnedForbiddenException>()));
    EXPECT_TRUE((caught_as<LoginException, BadCredentialsException>()));
    EXPECT_TRUE((caught_as<LoginException, TwoFactorAuthRequiredException>()));
    EXPECT_FALSE((caught_as<LoginException, LoginRequiredException>()));
}

TEST(ExceptionsTest, PrintsMessageAloneAndNamesMostDerivedType) {
    TooManyRequestsException error("429 Too Many Requests");
    // Reading through the base reference shows that type_name() is resolved by the object's real
    // class.
    const Error& as_base = error;
    EXPECT_STREQ(as_base.what(), "429 Too Many Requests");
    EXPECT_STREQ(as_base.type_name(), "TooManyRequestsException");
    EXPECT_STREQ(PostChangedException().what(), "");
    EXPECT_STREQ(AbortDownloadException("Download cancelled by user.").type_name(),
                 "AbortDownloadException");
}

}  // namespace
}  // namespace fotowellpro
