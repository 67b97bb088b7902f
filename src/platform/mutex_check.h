#pragma once
// Single-instance guard.

#include <string>

#include "platform/file_lock.h"

// Holds an exclusive lock named after the executable (or a given name) in the private lock folder, so
// that a second start of the same executable sees AlreadyExists; released on destruction.
class TMutexCheck {
public:
    // An empty name stands for the executable's full path with every "/" replaced by "_". When the lock file
    // cannot be opened, AlreadyExists stays false and the program runs.
    explicit TMutexCheck(std::string mutexStr = {});

    // True exactly when another holder (another process or guard) has the lock.
    [[nodiscard]] bool AlreadyExists() const noexcept { return FAlreadyExists; }

private:
    postlift::platform::FileLock FMutexLock;
    bool FAlreadyExists = false;
};
