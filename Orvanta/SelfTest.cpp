#include "Orvanta/SelfTest.hpp"

#include <iostream>

namespace orvanta::app {

int runSelfTest() {
    std::cout << "self-test is not available in this build yet" << std::endl;
    return 1;
}

} // namespace orvanta::app
