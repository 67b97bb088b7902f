#pragma once
// Single-instance guard.

#include <string>

#include "platform/unique_fd.h"

// Holds an exclusive flock on a file named after the executable (or a given name) in the runtime folder, so
// that a second start of the same executable sees AlreadyExists; released on destruction.
class TMutexCheck {
public:
    // An empty name stands for the executable's full path with every "/" replaced by "_". When the lock file
    // cannot be opened, AlreadyExists stays false and the program runs.
    explicit TMutexCheck(std::string mutexStr = {});

    // True exactly when another holder (another process or guard) has the lock.
    [[nodiscard]] bool AlreadyExists() const noexcept { return FAlreadyExists; }

private:
    postlift::platform::UniqueFd FMutexHandle;  // open only while this guard holds the lock
    bool FAlreadyExists = false;
};
