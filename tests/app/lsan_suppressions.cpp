// Leak checks of the test program: fontconfig, which Qt loads to lay out
// widget text, keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
