#include "app/unresolved.h"

namespace cfg {

namespace {

std::string countOf(const ReferenceCount& count) {
  std::string services =
      count.appConfiguration
          ? (count.keyVault ? "Key Vault and App Configuration" : "App Configuration")
          : "Key Vault";
  return std::to_string(count.unresolved) + " of " + std::to_string(count.references) + " " +
         services + (count.references == 1 ? " reference" : " references");
}

}  // namespace

ReferenceCount countReferences(const SettingList& records) {
  ReferenceCount count;
  for (const Setting& rec : records) {
    if (!rec.reference) continue;
    ++count.references;
    if (!rec.errMsg.empty()) ++count.unresolved;
    if (serviceOf(*rec.reference) == ReferenceService::appConfiguration) {
      count.appConfiguration = true;
    } else {
      count.keyVault = true;
    }
  }
  return count;
}

std::string strictFailureLine(const ReferenceCount& count, const std::string& path) {
  return "Failed to resolve " + countOf(count) + "; nothing was written to " + path + "\n";
}

std::string strictCommandFailureLine(const ReferenceCount& count) {
  return "Failed to resolve " + countOf(count) + "; the command was not started\n";
}

std::string strictSkipFailureLine(size_t skipped, size_t total, const std::string& outcome) {
  return "Failed to carry " + std::to_string(skipped) + " of " + std::to_string(total) +
         (total == 1 ? " setting; " : " settings; ") + outcome + "\n";
}

std::string unresolvedLine(const ReferenceCount& count) {
  return countOf(count) + (count.unresolved == 1 ? " was" : " were") +
         " not resolved and kept the reference text\n";
}

}  // namespace cfg
