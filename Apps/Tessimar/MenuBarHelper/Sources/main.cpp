#include <App/MenuBarAppDelegate.h>

int main(int argc, char** argv) {
    return OrvoKeyboardHelper::MenuBarAppDelegate::main(argc, argv);
}
