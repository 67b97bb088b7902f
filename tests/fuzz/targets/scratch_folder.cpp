/*
 * Gives file-based targets one shared folder per process, owned by a function-local static that
 * every path goes through. Files stay between inputs until they are overwritten by name or the
 * folder is emptied.
 */
#include "fuzz/targets/scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "fuzz/targets/fuzz_check.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;

namespace postlift::fuzz {
namespace {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = GetTempDirectory() + "postlift-fuzz-XXXXXX";
        // mkdtemp replaces the six X's inside name itself, so the real path can be taken from name
        // only after this call.
        if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder in " + name);
        m_path = name;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        // The error_code overload reports failure without throwing a filesystem error, which would
        // terminate the process if it left a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

    [[nodiscard]] const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

const ScratchFolder& Folder() {
    static const ScratchFolder folder;
    return folder;
}

}  // namespace

fs::path ScratchPath(std::string_view name) { return Folder().Path() / name; }

void EmptyScratchFolder() {
    // Removes the children but keeps the folder, because Folder() creates it only once.
    for (const auto& entry : fs::directory_iterator(Folder().Path())) fs::remove_all(entry.path());
}

fs::path WriteScratchFile(std::string_view name, std::string_view bytes) {
    const fs::path path = ScratchPath(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Flushing inside the check brings out write errors that the stream's buffer would otherwise
    // hold back until the destructor.
    FUZZ_CHECK(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
    return path;
}

}  // namespace postlift::fuzz
