#include "fotowellpro/engine/user_interrupt.hpp"

#include <atomic>

namespace fotowellpro {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> interrupt_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void request_user_interrupt() noexcept {
    interrupt_requested.store(true);
}

bool user_interrupt_requested() noexcept {
    return interrupt_requested.load();
}

void clear_user_interrupt() noexcept {
    interrupt_requested.store(false);
}

void check_user_interrupt() {
    if (interrupt_requested.load())
        throw UserInterruptException();
}

}  // namespace fotowellpro
