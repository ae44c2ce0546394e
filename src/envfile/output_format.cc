#include "envfile/output_format.h"

#include "envfile/env_format.h"
#include "envfile/json_format.h"
#include "envfile/shell_format.h"

namespace cfg {

std::optional<OutputFormat> parseOutputFormat(std::string_view name) {
  if (name == "dotenv") return OutputFormat::dotenv;
  if (name == "json") return OutputFormat::json;
  if (name == "shell") return OutputFormat::shell;
  return std::nullopt;
}

std::string buildContent(const SettingList& settings, OutputFormat format, bool raw) {
  switch (format) {
    case OutputFormat::json: return buildJsonContent(settings);
    case OutputFormat::shell: return buildShellContent(settings);
    case OutputFormat::dotenv: break;
  }
  return buildEnvContent(settings, raw);
}

}  // namespace cfg
