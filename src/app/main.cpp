/*
 * Entry point: hands the arguments to runProgram and returns its status.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    return pv::runProgram(argc, argv);
}
