/*
 * Program entry point; all work, exit status included, comes from orlaya::run.
 */
#include "app/app.h"

int main(int argc, char** argv) {
    return orlaya::run(argc, argv);
}
