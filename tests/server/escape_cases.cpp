// Prints the ways out of the roots as JSON for the server's door test: the fixture is
// made under the folder given, and every case names an operation and its arguments.
#include <iostream>

#include "hosts/bridge.h"
#include "tests/support/escape_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: escape_cases FOLDER\n";
    return 2;
  }
  const corvane::testing::EscapeFixture fixture(argv[1]);
  corvane::json cases = corvane::json::array();
  for (const auto& c : corvane::testing::escapeCases(corvane::bridgeOperations(), fixture))
    cases.push_back({{"what", c.what}, {"operation", c.operation}, {"args", c.args}});
  const corvane::json out = {{"media", fixture.media}, {"ro", fixture.ro}, {"media2", fixture.media2},
                             {"decoy", fixture.decoy}, {"cases", cases}};
  std::cout << out.dump(-1, ' ', false, corvane::json::error_handler_t::replace) << "\n";
  return 0;
}
