#include "identity/developer_tool.h"

#include "identity/scope.h"
#include "identity/tenant.h"

namespace cfg {

namespace {

constexpr std::size_t kMaxMessage = 1000;

}  // namespace

Error toolUnavailable(const DeveloperTool& tool, std::string_view why) {
  return Error(tool.credentialName + ": " + std::string(why), ErrorKind::kUnavailable);
}

Result<ToolRequest> checkToolRequest(const DeveloperTool& tool, const CredentialOptions& opts,
                                     const TokenRequest& req) {
  if (!validScope(req.scope)) {
    return toolUnavailable(tool, "the scope holds characters that cannot be passed to the " +
                                     tool.displayName);
  }
  if (!req.claims.empty()) {
    return toolUnavailable(tool, "the " + tool.displayName +
                                     " cannot add the claims this request needs; sign in to it "
                                     "again and retry");
  }
  std::vector<std::string> allowed =
      parseAllowedTenants(opts.env.get("AZURE_ADDITIONALLY_ALLOWED_TENANTS"));
  Result<std::string> tenant =
      resolveTenant(opts.env.get("AZURE_TENANT_ID"), req.tenantId, tool.credentialName, allowed);
  if (!tenant.ok()) return Error(tenant.error().message(), ErrorKind::kUnavailable);
  if (!tenant->empty() && !validTenantId(*tenant)) {
    return toolUnavailable(tool, "invalid tenant ID; a tenant ID holds only letters, digits, "
                                 "\".\" and \"-\"");
  }
  return ToolRequest{req.scope, *tenant};
}

Result<ProcessResult> runTool(const Context& ctx, const DeveloperTool& tool,
                              const CredentialOptions& opts, std::vector<std::string> args) {
  Command cmd;
  cmd.program = tool.program;
  cmd.args = std::move(args);
  cmd.searchPath = opts.env.get("PATH");
  cmd.timeout = opts.toolTimeout;
  Result<ProcessResult> r = opts.runProcess(ctx, cmd);
  if (r.ok()) return r;
  if (isContextEnd(r.error())) return r.error();
  if (r.error().kind() == ErrorKind::kUnavailable) {
    if (r.error().message().find("not found on PATH") != std::string::npos) {
      return toolUnavailable(tool, tool.displayName + " not found on PATH");
    }
    return toolUnavailable(tool, tool.displayName + " cannot be started: " + r.error().message());
  }
  return toolUnavailable(tool, r.error().message());
}

std::string toolMessage(const DeveloperTool& tool, const ProcessResult& run) {
  std::string text;
  text.reserve(run.err.size());
  for (char c : run.err) {
    if (c != '\r') text += c;
  }
  size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string::npos) {
    if (run.signal != 0) return tool.program + " ended by signal " + std::to_string(run.signal);
    return tool.program + " exited with status " + std::to_string(run.exitCode);
  }
  size_t end = text.find_last_not_of(" \t\n");
  text = text.substr(start, end - start + 1);
  if (text.size() > kMaxMessage) text = text.substr(0, kMaxMessage) + "...";
  return text;
}

}  // namespace cfg
