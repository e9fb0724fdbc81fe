// Programs built for another machine (make test ARCH=arm64, ARCH=armhf) run
// here under qemu's user emulation. ctest names the emulator to the tests in
// KOVRAN_TEST_EMULATOR: the words of the build's CMAKE_CROSSCOMPILING_EMULATOR,
// separated by spaces. It is empty or unset for a build for this machine.
// The tests start every program built here through it, so nothing depends
// on the machine having the emulator registered for the target's binaries.
#ifndef TESTS_EMULATOR_H_
#define TESTS_EMULATOR_H_

#include <string>
#include <string_view>
#include <vector>

// The emulator's words; empty for a build for this machine.
const std::vector<std::string>& EmulatorWords();
bool UnderEmulator();

// Whether |program| is one of the programs built here: kovran, kovfeed,
// kovdesk.
bool IsBuiltProgram(std::string_view program);

// The command line that starts |program|: the emulator's words first when
// it is a program built here.
std::vector<std::string> CommandFor(std::string_view program);
// The same as words for sh, each quoted.
std::string ShellCommandFor(std::string_view program);

#endif  // TESTS_EMULATOR_H_
