/*
 * Hands the process arguments to app::runMain and returns its result as the exit code.
 */
#include "app/app.h"

int main(int argc, char **argv) {
    return app::runMain(argc, argv);
}
