#pragma once
// Creating the settings file private to its owner before a secret goes in.

#include <filesystem>

namespace postlift::app {

// The credential key is bound to the machine, not to the user, so any reader could decipher the values: a new
// settings file is created with mode 0600 (its later atomic replacements keep the mode). True when this call
// created the file; false when it existed or cannot be created.
bool CreatePrivateFile(const std::filesystem::path& path);

}  // namespace postlift::app
