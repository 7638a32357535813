#pragma once

// Outside input (command-line values, environment variables, file names,
// what libraries say) echoed in a message: control characters and bytes that
// are not UTF-8 are shown as \xNN (and a backslash as \\), so that a message
// stays one line of plain text and nothing in it reaches the terminal as a
// control sequence.

#include <string>
#include <string_view>

std::string Printable(std::string_view text);

// Writes "dominoes: <message>" and a newline on standard error, the message
// made printable.
void Complain(std::string_view message);
