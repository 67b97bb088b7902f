/*
 * Returns the version text fixed at compile time as a string.
 */
#include "common/version.h"

#include "common/version_number.h"

std::string GetFileVersionText() { return POSTLIFT_VERSION_TEXT; }
