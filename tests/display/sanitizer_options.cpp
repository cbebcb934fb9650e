// Qt 5.15's offscreen platform never frees its screen objects; LeakSanitizer
// would report them at the end of every run of this program (test listing
// included). Full stacks at allocation let the suppression name the plugin
// instead of Qt functions that our own objects go through as well.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\n"; }
