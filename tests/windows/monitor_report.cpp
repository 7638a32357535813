// What Windows (here Wine) tells a program of the displays: the monitor
// count, the virtual desktop and each monitor's rectangle, one per line;
// and given a window class, the rectangle of a window of that class.
//   monitor_report [CLASS]
//   monitors N
//   virtual LEFT TOP WIDTH HEIGHT
//   monitor LEFT TOP WIDTH HEIGHT [primary]
//   window LEFT TOP WIDTH HEIGHT     (or "no window")

#include <windows.h>

#include <cstdio>

namespace {

BOOL CALLBACK PrintMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info)) {
        return TRUE;
    }
    const RECT& r = info.rcMonitor;
    std::printf("monitor %ld %ld %ld %ld%s\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
                (info.dwFlags & MONITORINFOF_PRIMARY) != 0 ? " primary" : "");
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("monitors %d\n", GetSystemMetrics(SM_CMONITORS));
    std::printf("virtual %d %d %d %d\n", GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    EnumDisplayMonitors(nullptr, nullptr, PrintMonitor, 0);
    if (argc > 1) {
        RECT r{};
        const HWND window = FindWindowA(argv[1], nullptr);
        if (window != nullptr && GetWindowRect(window, &r)) {
            std::printf("window %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        } else {
            std::printf("no window\n");
        }
    }
    return 0;
}
