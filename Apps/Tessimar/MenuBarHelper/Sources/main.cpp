#include <App/HelperProgram.h>

int main(int argc, char** argv) {
    return OrvoKeyboardHelper::HelperProgram::run(argc, argv);
}
