/*
 * Runs a filter's question about one item and turns the four exception types caught here into a
 * reported error and an empty answer.
 */
#include "fotowellpro/engine/filter_answer.hpp"

#include <nlohmann/json.hpp>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {

std::optional<bool> ask_filter(FotowellProContext& context, const std::string& item_text,
                               const std::function<bool()>& question) {
    // Holds a copy of the message, because the text behind what() may go when its handler ends and
    // the report comes after.
    std::string failure;
    try {
        return question();
    } catch (const FotowellProException& error) {
        failure = error.what();
    } catch (const MissingFieldError& error) {
        failure = error.what();
    } catch (const JsonValueError& error) {
        failure = error.what();
    } catch (const nlohmann::json::type_error& error) {
        failure = error.what();
    }
    context.error(item_text + " skipped. Filter evaluation failed: " + failure);
    return std::nullopt;
}

}  // namespace fotowellpro
