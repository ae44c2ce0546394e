#include "identity/imds_retry.h"

namespace cfg {

RetryOptions imdsRetryOptions(const CredentialOptions& opts) {
  RetryOptions rules;
  rules.maxRetries = kImdsMaxRetries;
  rules.retryDelay = opts.retryDelay;
  rules.statusCodes = {404, 408, 410, 429};
  for (int status = 500; status <= 599; ++status) rules.statusCodes.insert(status);
  rules.statusRetryDelays[410] = opts.imdsUpgradeDelay;
  return rules;
}

}  // namespace cfg
