#include <MainApp/App/TessimarLinuxApp.h>

int main(int argc, char** argv) {
    return OrvoKeyboard::TessimarLinuxApp::main(argc, argv);
}
