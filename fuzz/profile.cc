// The Azure CLI profile's bytes, as detectSubscription reads them.
#include "app/subscription.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cfg::defaultSubscriptionIn(cfg::fuzz::text(data, size), "/home/u/.azure/azureProfile.json",
                                   "AzureCloud");
  return 0;
}
