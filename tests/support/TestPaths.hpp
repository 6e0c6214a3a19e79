#pragma once

#include <string>

// Where the tests find the checkout and the build. The values live in one generated
// source file per build folder (TestPaths.cpp.in), so the tests themselves do not depend
// on where the checkout lies and a compiler cache shares them between checkouts.
namespace orvanta::test {

std::string sourceDir();
std::string testDataDir(); // sourceDir()/tests/data
std::string binaryDir();
std::string orvantaProgram();  // the built orvanta
std::string x11TestClient();   // tests/capture's window-drawing client
std::string usageRecordLoop(); // tests/usage's crash helper

} // namespace orvanta::test
