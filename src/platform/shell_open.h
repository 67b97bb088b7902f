#pragma once
// Opening files, folders and addresses with the desktop's preferred application.

#include <string>

// Starts `xdg-open file` from an argument vector, never through a shell. With inThread false it waits and
// returns true when xdg-open exited with 0; with inThread true it returns true once xdg-open has started and
// leaves the waiting to the process's child reaper. `params` and `verb` are accepted for the callers' sake:
// xdg-open takes one argument and knows only "open".
bool ShellOpen(const std::string& file, const std::string& params, bool inThread, const std::string& verb = "open");
