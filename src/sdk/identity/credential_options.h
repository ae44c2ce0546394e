// The rules of the credential sources: timeouts, waits, where the Arc
// agent keeps its files. What they reach outside through (the environment,
// the network, programs, the clock, the random source, the cloud signed in
// to, whose authority serves unless AZURE_AUTHORITY_HOST names another) is
// the Platform they are made with. Plain data; copy freely. The functions
// in it must be safe to call from many threads.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace cfg {

struct CredentialOptions {
  // Each run of a developer tool (az, azd, pwsh).
  std::chrono::milliseconds toolTimeout{10000};
  // A developer tool asked for the cloud's Resource Manager token (for its
  // default tenant) asks at the same time, in a second child, for the Key
  // Vault token that the vaults' challenges will most likely name.
  bool prefetchVaultToken = false;
  // The first look at the VM metadata endpoint when other sources follow.
  std::chrono::milliseconds imdsProbeTimeout{1000};
  bool probeImds = false;
  // First wait before retrying a token endpoint; doubled for each retry.
  std::chrono::milliseconds retryDelay{800};
  // First wait after IMDS answers 410 (being upgraded): five waits from
  // this one add up to more than the 70 s an upgrade may take.
  std::chrono::milliseconds imdsUpgradeDelay{1600};
  // Where the Azure Arc agent keeps its challenge key files.
  std::string arcKeyDirectory = "/var/opt/azcmagent/tokens";
  // The Arc agent's metadata service; where it is installed, Arc serves
  // managed identity even without IDENTITY_ENDPOINT and IMDS_ENDPOINT.
  std::string arcAgentProgram = "/opt/azcmagent/bin/himds";

  // Optional, for the default chain: told a source's name as the chain
  // starts asking it for its first token, and the empty name once that
  // source has answered. Called on the asking thread.
  std::function<void(std::string_view source)> asking;
};

}  // namespace cfg
