#pragma once

// The process entry of the screen saver library: reads the command line and
// runs the saver in the mode it asks for. Returns the exit status: 0 when the
// saver ended normally, 1 when it could not run, 2 for bad input.
int RunProgram(int argc, char** argv);
