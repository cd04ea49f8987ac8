/*
 * Keeps one hook behind a mutex and runs queries through it; each call holds its own shared
 * pointer, so a hook replaced meanwhile lives until the calls using it return.
 */
#include "fotowellpro/client/doc_id_hook.hpp"

#include <memory>
#include <mutex>

namespace fotowellpro {

namespace {

std::mutex hook_mutex;
std::shared_ptr<const DocIdOverrideHook> installed_hook;

}  // namespace

void set_doc_id_override_hook(DocIdOverrideHook hook) {
    // An empty hook is stored as null, which leaves queries unchanged.
    auto replacement = hook ? std::make_shared<const DocIdOverrideHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(hook_mutex);
    installed_hook = std::move(replacement);
}

std::pair<std::string, Json> doc_id_override_hook(const std::string& doc_id,
                                                  const Json& variables) {
    std::shared_ptr<const DocIdOverrideHook> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = installed_hook;
    }
    // Called outside the lock: a slow hook must not hold up its replacement.
    if (!hook)
        return {doc_id, variables};
    return (*hook)(doc_id, variables);
}

}  // namespace fotowellpro
