#pragma once

// Guards around engine operations: one refuses to run without a login, one
// retries an operation that failed on the connection.

#include <string>
#include <utility>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/client/http_response.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

// Throws LoginRequiredException "Login required." unless the context is
// logged in. Operations that hand out a lazy sequence call it before they
// build the sequence, so the refusal comes before any request.
void _require_login(const FotowellProContext& context);

// Runs operation() once the context is logged in.
template <class Operation>
decltype(auto) _requires_login(const FotowellProContext& context, Operation&& operation) {
    _require_login(context);
    return std::forward<Operation>(operation)();
}

// A text argument as it shows in a retry message: in single quotes.
std::string quoted_argument(const std::string& text);

// "name(arg, arg): message", the text of a failed call.
std::string failed_call_text(const std::string& operation_name,
                             const std::vector<std::string>& printable_args,
                             const std::string& message);

// After a failed attempt: throws ConnectionException with text after the last
// attempt, otherwise reports the retry (not kept for the summary) and pauses.
void prepare_retry(FotowellProContext& context, int attempt, const std::string& text);

// Runs operation() and repeats it after a connection or transport failure,
// up to the context's max_connection_attempts counted from attempt. Other
// errors, QueryReturnedForbiddenException among them, pass through at once.
// The name and the printable positional arguments only serve the messages.
template <class Operation>
decltype(auto) _retry_on_connection_error(FotowellProContext& context,
                                          const std::string& operation_name,
                                          const std::vector<std::string>& printable_args,
                                          Operation&& operation, int attempt = 1) {
    for (;; ++attempt) {
        std::string message;
        try {
            return operation();
        } catch (const ConnectionException& failure) {
            message = failure.what();
        } catch (const TransportError& failure) {
            message = failure.what();
        }
        prepare_retry(context, attempt, failed_call_text(operation_name, printable_args, message));
    }
}

}  // namespace fotowellpro
