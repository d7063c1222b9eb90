/*
 * Passes the command line unchanged to QuilletMain, whose result becomes the exit status.
 */
#include "toolkit/commands/quillet_main.h"

int main(int argc, char** argv)
{
    return QuilletMain(argc, argv);
}
