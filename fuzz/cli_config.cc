// The Azure CLI's config file, as the cloud choice and the defaults read it.
#include "app/cli_config_file.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfg::Result<cfg::CliConfigFile> file = cfg::CliConfigFile::parse(cfg::fuzz::text(data, size));
  if (file.ok()) {
    (void)file->get("cloud", "name");
    (void)file->get("defaults", "group");
  }
  return 0;
}
