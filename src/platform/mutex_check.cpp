#include "platform/mutex_check.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>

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
    UniqueFd fd(::open((GetRuntimeDirectory() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        return;
    }
    int result = 0;
    do {
        result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        FMutexHandle = std::move(fd);
    } else {
        FAlreadyExists = errno == EWOULDBLOCK;
    }
}
