/*
 * Holds the non-template parts of the login and retry guards: the login test, the message text and
 * the decision whether to try again.
 */
#include "fotowellpro/engine/engine_wrappers.hpp"

namespace fotowellpro {

void _require_login(const FotowellProContext& context) {
    if (!context.is_logged_in())
        throw LoginRequiredException("Login required.");
}

std::string quoted_argument(const std::string& text) {
    return "'" + text + "'";
}

std::string failed_call_text(const std::string& operation_name,
                             const std::vector<std::string>& printable_args,
                             const std::string& message) {
    std::string text = operation_name + "(";
    // The separator goes before every argument but the first: "f" with a and b gives "f(a, b):
    // message".
    for (std::size_t i = 0; i < printable_args.size(); ++i)
        text += (i ? ", " : "") + printable_args[i];
    return text + "): " + message;
}

void prepare_retry(FotowellProContext& context, int attempt, const std::string& text) {
    // ">=" so that a caller's start beyond the limit cannot retry for ever.
    if (attempt >= context.max_connection_attempts)
        throw ConnectionException(text);
    // Reached only while attempts remain: with a limit of 3, attempts 1 and 2 pause here and the
    // third throws above. Returning is what lets the caller's loop go round again.
    context.error(text + " [retrying; skip with ^C]", false);
    context.do_sleep();
}

}  // namespace fotowellpro
