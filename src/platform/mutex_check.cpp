#include "platform/mutex_check.h"

#include <algorithm>

#include "platform/fnv_hash.h"
#include "platform/temp_dir.h"

namespace {

// Above this a name is hashed: a file name may hold at most 255 bytes.
constexpr std::size_t kMaxNameLength = 200;

}  // namespace

TMutexCheck::TMutexCheck(std::string mutexStr) {
    using namespace postlift::platform;
    std::string name = mutexStr.empty() ? GetExecutablePath().string() : std::move(mutexStr);
    // Also for given names: a "/" would make the name a path into other folders.
    std::replace(name.begin(), name.end(), '/', '_');
    if (name.size() > kMaxNameLength) {
        name = Fnv1a64Hex(name);
    }
    const FileLock::TryResult result = FMutexLock.TryAcquire(name);
    FAlreadyExists = result == FileLock::TryResult::Busy;
}
