#include "prefix_snapshot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A key's line ends with the second it was written ("[Software\\Wine]
// 1735930000"), and a "#time=" line under it holds the same in Windows' units.
// Wine also dates the display adapter's driver afresh at each start.
std::string RegistryWithoutTimes(const fs::path& path)
{
    std::ifstream in(path);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#time=", 0) == 0 || line.rfind("\"DriverDateData\"=", 0) == 0) {
            continue;
        }
        if (!line.empty() && line[0] == '[') {
            line.erase(line.find_last_not_of("0123456789") + 1);
        }
        kept += line + "\n";
    }
    return kept;
}

}  // namespace

PrefixSnapshot SnapshotPrefix(const std::string& prefix)
{
    PrefixSnapshot snapshot;
    std::error_code error;
    // Links are not followed: the drive letters lead to the whole machine.
    for (fs::recursive_directory_iterator entry(prefix, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        const std::string name = fs::relative(path, prefix).string();
        if (entry->is_symlink()) {
            snapshot[name] = "link to " + fs::read_symlink(path).string();
        } else if (entry->is_directory()) {
            snapshot[name] = "folder";
        } else if (path.extension() == ".reg") {
            snapshot[name] = RegistryWithoutTimes(path);
        } else {
            std::ostringstream file;
            file << entry->file_size() << " bytes, changed "
                 << fs::last_write_time(path).time_since_epoch().count();
            snapshot[name] = file.str();
        }
    }
    return snapshot;
}

std::string SnapshotDifferences(const PrefixSnapshot& before, const PrefixSnapshot& after)
{
    std::string differences;
    for (const auto& [name, what] : before) {
        const auto now = after.find(name);
        if (now == after.end()) {
            differences += "gone: " + name + "\n";
        } else if (now->second != what) {
            differences += "changed: " + name + "\n";
        }
    }
    for (const auto& [name, what] : after) {
        if (!before.contains(name)) {
            differences += "new: " + name + "\n";
        }
    }
    return differences;
}
