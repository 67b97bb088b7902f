/*
 * Makes the missing parent folders, then creates the file exclusively; a folder that could not be
 * made shows as the open failing.
 */
#include "app/cli_private_file.h"

#include <fcntl.h>

#include "platform/unique_fd.h"

namespace postlift::app {

bool CreatePrivateFile(const std::filesystem::path& path) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return fd.Valid();
}

}  // namespace postlift::app
