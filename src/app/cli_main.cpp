// postlift-cli: the headless front end over the transfer engine.

#include <iostream>
#include <string_view>

#include "common/version.h"

namespace {

constexpr std::string_view kUsage =
    "usage: postlift-cli --version | --help\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string_view argument = argc > 1 ? argv[1] : "";
    if (argc == 2 && argument == "--version") {
        std::cout << "postlift-cli " << GetFileVersionText() << '\n';
        return 0;
    }
    if (argc == 2 && argument == "--help") {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << kUsage;
    return 2;
}
