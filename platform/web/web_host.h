#pragma once

// The browser host: the screen saver library's part, for a web page. It makes
// the window (the page's canvas), delivers WM_CREATE, then one WM_TIMER per
// due tick from the browser's animation frames, and passes key and mouse
// input on. The page never closes: a click or key toggles full screen, the
// cursor hides after two seconds without movement (the library's default
// handling, DefScreenSaverProc, does both here).

#include <windows.h>

#include "shell/screen_saver.h" // DefScreenSaverProc, which this host provides

using WindowProcedure = LRESULT(CALLBACK*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts the page with `procedure` as the saver window's procedure and
// returns; the browser's event loop runs it from then on. Returns non-zero
// when the page cannot run (bad URL parameter, no WebGL2): the page then
// says why.
int RunWebHost(WindowProcedure procedure);
