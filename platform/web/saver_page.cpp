// The saver as a web page: the system's own screen saver procedure under the
// browser host.

#include "platform/web/web_host.h"
#include "shell/screen_saver.h"

int main()
{
    return RunWebHost(ScreenSaverProc);
}
