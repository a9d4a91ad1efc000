// The page's dense package is made on the build machine: this is `tumble levels dense` alone,
// built with the host's compiler by scripts/web.sh (the game itself is built for the browser).
#include <iostream>
#include <string>
#include <vector>

#include "app/DenseLevelCommand.h"

int main(int argc, char** argv) {
    return tq::runDenseLevelCommand({argv + 1, argv + argc}, "", std::cout, std::cerr);
}
