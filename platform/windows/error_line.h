#pragma once

// One line on standard error, where there is one (a program of the GUI
// subsystem started from a console may have none): never a message box that
// waits for someone to click it.

#include <string_view>

void WriteErrorLine(std::string_view text);
