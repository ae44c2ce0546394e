// The output of `azd auth token --output json`.
#include <string>

#include "identity/developer_tools.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cfg::parseAzdToken(std::string(cfg::fuzz::text(data, size)));
  return 0;
}
