// The main() of a benchmark that needs nothing but Qt's event loop and application object.
#include "BenchmarkRun.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
