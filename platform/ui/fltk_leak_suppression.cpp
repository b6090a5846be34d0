// Linked into each program that may show the FLTK window (not into the window
// module: the leak checker asks the program itself).
#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps the patterns of the fonts Xft has opened until the process
// ends; the leak checker of the sanitizer build is not to take them for ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
