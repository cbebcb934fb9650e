// The application object of the fuzz targets whose readers build widgets
// (GUI in tb_add_fuzz_target), for libFuzzer; the replay program makes its own.
#include <QApplication>

// Fontconfig keeps what it loads for the first laid-out text for the life of
// the process, and the offscreen platform its screens past the application's
// end; the leak checker would report them (as in cmake/lsan-suppressions.txt).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libqoffscreen.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    return 0;
}
