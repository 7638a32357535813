/*
 * Runs the program, with RunWindowModule serving the modes that show a window.
 */
#include "platform/program/module_loader.h"
#include "platform/program/run_program.h"

int main(int argc, char** argv)
{
    return RunProgram(argc, argv, RunWindowModule);
}
