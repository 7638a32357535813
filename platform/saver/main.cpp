/*
 * Hands the command line to RunSaver and returns its exit status.
 */
#include "platform/saver/run_saver.h"

int main(int argc, char** argv)
{
    return RunSaver(argc, argv);
}
