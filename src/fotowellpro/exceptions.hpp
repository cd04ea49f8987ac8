#pragma once

#include <stdexcept>
#include <string>

namespace fotowellpro {

// Common base of every error the program throws itself. The stable type name
// lets the service word errors by kind without RTTI name mangling.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message = "") : std::runtime_error(message) {}
    virtual const char* type_name() const noexcept { return "Error"; }
};

#define FOTOWELL_DECLARE_ERROR(Name, Base)                                \
    class Name : public Base {                                            \
      public:                                                             \
        explicit Name(const std::string& message = "") : Base(message) {} \
        const char* type_name() const noexcept override { return #Name; } \
    }

// Base of all engine errors; places that log and carry on catch this type only.
FOTOWELL_DECLARE_ERROR(FotowellProException, Error);
FOTOWELL_DECLARE_ERROR(QueryReturnedBadRequestException, FotowellProException);
FOTOWELL_DECLARE_ERROR(QueryReturnedForbiddenException, FotowellProException);
FOTOWELL_DECLARE_ERROR(ProfileNotExistsException, FotowellProException);
FOTOWELL_DECLARE_ERROR(ProfileHasNoPicsException, FotowellProException);
FOTOWELL_DECLARE_ERROR(PrivateProfileNotFollowedException, FotowellProException);
FOTOWELL_DECLARE_ERROR(LoginRequiredException, FotowellProException);
FOTOWELL_DECLARE_ERROR(LoginException, FotowellProException);
FOTOWELL_DECLARE_ERROR(TwoFactorAuthRequiredException, LoginException);
FOTOWELL_DECLARE_ERROR(BadCredentialsException, LoginException);
FOTOWELL_DECLARE_ERROR(InvalidArgumentException, FotowellProException);
FOTOWELL_DECLARE_ERROR(BadResponseException, FotowellProException);
FOTOWELL_DECLARE_ERROR(ConnectionException, FotowellProException);
FOTOWELL_DECLARE_ERROR(QueryReturnedNotFoundException, ConnectionException);
FOTOWELL_DECLARE_ERROR(TooManyRequestsException, ConnectionException);
FOTOWELL_DECLARE_ERROR(PostChangedException, FotowellProException);
FOTOWELL_DECLARE_ERROR(IPhoneSupportDisabledException, FotowellProException);

// Deliberately outside the engine tree so that no log-and-continue handler
// swallows a cancel or a fatal answer.
FOTOWELL_DECLARE_ERROR(AbortDownloadException, Error);

#undef FOTOWELL_DECLARE_ERROR

}  // namespace fotowellpro
