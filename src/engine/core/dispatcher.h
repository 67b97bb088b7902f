#pragma once
// How the engine reaches its owner's user-interface thread. The owner implements it: the Qt window posts to
// the GUI thread; the CLI and the tests use a QueueDispatcher drained by their main thread.

#include <functional>

namespace postlift::engine {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Any thread. Runs work on the user-interface thread later; returns at once.
    virtual void Post(std::function<void()> work) = 0;
    // Any thread. Runs work on the user-interface thread and returns when it has run (at once when called on that
    // thread). What the work throws is thrown here.
    virtual void Call(std::function<void()> work) = 0;
    // User-interface thread. Runs queued work until done() is true (asked first, then after each piece of work):
    // the way the user-interface thread waits for a worker that may itself be waiting for it.
    virtual void RunUntil(const std::function<bool()>& done) = 0;
    // Any thread. Whether the caller is the user-interface thread.
    [[nodiscard]] virtual bool OnOwnerThread() const = 0;
};

}  // namespace postlift::engine
