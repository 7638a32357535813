#pragma once

// What a Wine prefix holds, to tell whether a program changed it.

#include <map>
#include <string>

// Every file, folder and link by its path in the prefix: a file by its size
// and time of last change, a link by its target, and a registry file
// (*.reg) by its text without the times Wine writes itself (beside each
// key, and its display driver's date).
using PrefixSnapshot = std::map<std::string, std::string>;
PrefixSnapshot SnapshotPrefix(const std::string& prefix);

// The paths that came, went or changed, one a line; empty if none.
std::string SnapshotDifferences(const PrefixSnapshot& before, const PrefixSnapshot& after);
