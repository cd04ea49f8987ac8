/*
 * Carries out the operations the page may call. invoke parses the JSON arguments and hands them to
 * dispatch, which checks their number and type before it runs the opener, the login or the update
 * stager that the constructor was given. Errors derived from std::exception in these steps become
 * result objects, so the page gets an answer to read. Results are ordered JSON, which keeps the
 * keys in the order written here.
 */
#include "desktop/desktop_api.hpp"

#include <exception>
#include <stdexcept>

namespace fotowell::desktop {

namespace {

nlohmann::ordered_json failure(const std::string& message) {
    return {{"ok", false}, {"error", message}};
}

// The page's arguments, checked the way a typed signature would check them.
class Arguments {
  public:
    // Only references are kept, so the operation name and the arguments must outlive this object.
    Arguments(const std::string& operation, const nlohmann::json& args, std::size_t required,
              std::size_t optional)
        : operation_(operation), args_(args) {
        if (!args.is_array())
            throw std::invalid_argument(operation + ": arguments must be a list");
        // With one required and one optional argument, three given reads "takes 1 to 2 arguments,
        // 3 given".
        if (args.size() < required || args.size() > required + optional)
            throw std::invalid_argument(operation + " takes " + count_text(required, optional) +
                                        ", " + std::to_string(args.size()) + " given");
    }

    std::string text(std::size_t index, const std::string& fallback = "") const {
        // A missing argument and an explicit null count the same, so the page can pass null for an
        // optional one. A null also satisfies the count for a required argument, which then
        // arrives as the fallback.
        if (index >= args_.size() || args_[index].is_null())
            return fallback;
        if (!args_[index].is_string())
            throw std::invalid_argument(operation_ + ": argument " + std::to_string(index + 1) +
                                        " must be text");
        return args_[index].get<std::string>();
    }

  private:
    static std::string count_text(std::size_t required, std::size_t optional) {
        std::string text = std::to_string(required);
        if (optional)
            text += " to " + std::to_string(required + optional);
        // The noun follows the largest number allowed: "1 argument", but "0 arguments" and "1 to 2
        // arguments".
        return text + (required + optional == 1 ? " argument" : " arguments");
    }

    const std::string& operation_;
    const nlohmann::json& args_;
};

}  // namespace

DesktopApi::DesktopApi(UrlOpener open_url, LoginRunner login, UpdateStager& updates)
    : open_url_(std::move(open_url)), login_(std::move(login)), updates_(updates) {}

// Each name here needs its branch in dispatch, which throws for names it does not know.
std::vector<std::string> DesktopApi::operations() const {
    return {"open_external", "download_update", "install_staged_update", "apply_update",
            "login_instagram"};
}

std::string DesktopApi::invoke(const std::string& operation, const std::string& args_json) {
    nlohmann::ordered_json result;
    // Parsing is inside the try as well, so malformed JSON is answered like any other failure.
    try {
        result = dispatch(operation, nlohmann::json::parse(args_json));
    } catch (const std::exception& error) {
        // A login result has no ok or error field; an empty sessionid is its only sign of failure,
        // whether the arguments or the login went wrong.
        result = operation == "login_instagram" ? nlohmann::ordered_json{{"sessionid", ""}}
                                                : failure(error.what());
    }
    return result.dump();
}

nlohmann::ordered_json DesktopApi::dispatch(const std::string& operation,
                                            const nlohmann::json& args) {
    if (operation == "open_external")
        return open_external(Arguments(operation, args, 1, 0).text(0));
    if (operation == "download_update") {
        Arguments a(operation, args, 1, 1);
        return download_update(a.text(0), a.text(1));
    }
    if (operation == "install_staged_update") {
        // Built only for its check: any argument at all makes the constructor throw before the
        // update starts.
        Arguments none(operation, args, 0, 0);
        return install_staged_update();
    }
    if (operation == "apply_update") {
        Arguments a(operation, args, 1, 1);
        return apply_update(a.text(0), a.text(1));
    }
    if (operation == "login_instagram") {
        Arguments none(operation, args, 0, 0);
        return login_instagram();
    }
    throw std::invalid_argument("Unknown operation: " + operation);
}

nlohmann::ordered_json DesktopApi::open_external(const std::string& url) {
    // Caught here rather than in invoke, so a direct call also reports a refused address as a
    // result.
    try {
        open_url_(url);
        return {{"ok", true}};
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

nlohmann::ordered_json DesktopApi::download_update(const std::string& installer_url,
                                                   const std::string& sha256) {
    return updates_.download_update(installer_url, sha256);
}

nlohmann::ordered_json DesktopApi::install_staged_update() {
    return updates_.install_staged_update();
}

nlohmann::ordered_json DesktopApi::apply_update(const std::string& installer_url,
                                                const std::string& sha256) {
    return updates_.apply_update(installer_url, sha256);
}

nlohmann::ordered_json DesktopApi::login_instagram() {
    // Stays empty if login_ throws, which gives the page the same answer as a login that returned
    // no session.
    std::string sessionid;
    try {
        sessionid = login_();
    } catch (const std::exception&) {
        // A login window that cannot open is a login without a session.
    }
    return {{"sessionid", sessionid}};
}

// Each close has its own try, so one failure does not end the loop. An error from listing the
// windows is not caught and reaches the caller.
void close_all_windows(WindowToolkit& toolkit) {
    for (WindowId id : toolkit.windows()) {
        try {
            toolkit.close_window(id);
        } catch (const std::exception&) {
            // Already gone, or refusing: the rest still close.
        }
    }
}

}  // namespace fotowell::desktop
