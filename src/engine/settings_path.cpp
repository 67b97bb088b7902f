#include "engine/settings_path.h"

#include "platform/program_location.h"

namespace {

constexpr char kIniFileName[] = "postlift.ini";

}  // namespace

std::filesystem::path DefaultIniFileName() { return postlift::platform::ProgramFilePath(kIniFileName); }
