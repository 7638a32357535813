// A stand-in for Screen Saver Settings' preview: a window of its own at a
// known place, whose handle it prints (decimal, as Settings passes it), and
// which it destroys once the file named on its command line exists.
//   preview_host STOP_FILE

#include <windows.h>

#include <cstdio>

namespace {

constexpr UINT_PTR PollTimer = 1;
const char* stopFile = nullptr;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (GetFileAttributesA(stopFile) != INVALID_FILE_ATTRIBUTES) {
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_host STOP_FILE\n");
        return 2;
    }
    stopFile = argv[1];
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "PreviewHost";
    RegisterClassA(&windowClass);
    // The tests look at this rectangle of the screen.
    HWND window = CreateWindowExA(0, "PreviewHost", "preview host", WS_POPUP | WS_VISIBLE, 40, 30, 320, 240,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "preview_host: cannot make its window\n");
        return 1;
    }
    SetTimer(window, PollTimer, 50, nullptr);
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::fflush(stdout);
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 0;
}
