#pragma once
// How the engine reaches its owner's user-interface thread. The owner implements it: the Qt window posts to
// the GUI thread; the CLI and the tests use a QueueDispatcher drained by their main thread.

#include <functional>

namespace postlift::engine {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Runs work on the user-interface thread later; returns at once.
    virtual void Post(std::function<void()> work) = 0;
    // Runs work on the user-interface thread and returns when it has run (at once when called on that thread).
    virtual void Call(std::function<void()> work) = 0;
};

}  // namespace postlift::engine
