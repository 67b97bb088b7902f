#pragma once
// Starting a std::thread without letting the system's refusal escape as an exception.

#include <system_error>
#include <thread>
#include <utility>

namespace postlift::engine {

// Runs function(arguments...) on a new thread held by thread; false when the system cannot create one.
template <typename Function, typename... Arguments>
[[nodiscard]] bool TryStartThread(std::thread& thread, Function&& function, Arguments&&... arguments) {
    try {
        thread = std::thread(std::forward<Function>(function), std::forward<Arguments>(arguments)...);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace postlift::engine
