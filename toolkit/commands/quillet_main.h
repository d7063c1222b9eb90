#pragma once
// The whole run of quillet for one command line; returns the exit code.
int QuilletMain(int argc, const char* const* argv);
