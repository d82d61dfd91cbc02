// The program's entry point.

#include "startup.h"
#include "webview/host.h"

#include <cstring>

int main(int argc, char** argv) {
    // Test builds accept WebDriver automation when started with --automation;
    // a release build ignores its command line.
    bool automation = false;
    for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;
    kavri::platform::set_automation_requested(automation);
    kavri::shell::process_main();
}
