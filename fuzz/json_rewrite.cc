// A JSON document read to be written back, as an existing local.settings.json is.
#include "input.h"
#include "json/rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfg::Result<cfg::JsonValue> doc = cfg::parseJsonForRewrite(cfg::fuzz::text(data, size), 64);
  if (doc.ok()) (void)cfg::dumpJsonForRewrite(*doc);
  return 0;
}
