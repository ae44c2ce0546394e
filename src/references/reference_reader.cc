#include "references/reference_reader.h"

#include <array>
#include <vector>

#include "core/ascii.h"
#include "core/quote.h"
#include "references/secret_uri_form.h"
#include "url/url.h"

namespace cfg {

namespace {

constexpr std::string_view kKeyVaultPrefix = "@Microsoft.KeyVault(";
constexpr std::string_view kAppConfigPrefix = "@Microsoft.AppConfiguration(";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view s) { return trim(s, " "); }

// The parameters of one form, by the index of their name in `names` (the
// form's spelling); absent ones empty.
template <size_t N>
struct Params {
  std::array<std::optional<std::string>, N> values;
  std::string error;  // why the text is not a parameter list; empty if it is
};

template <size_t N>
Params<N> readParams(std::string_view inside, const std::array<std::string_view, N>& names) {
  Params<N> out;
  if (trimBlanks(inside).empty()) {
    out.error = "no parameters";
    return out;
  }
  for (char c : inside) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out.error = "it holds a control character";
      return out;
    }
  }
  std::vector<std::string_view> pieces;
  for (;;) {
    size_t at = inside.find(';');
    pieces.push_back(trimBlanks(inside.substr(0, at)));
    if (at == std::string_view::npos) break;
    inside.remove_prefix(at + 1);
  }
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();  // a final ";"
  for (std::string_view piece : pieces) {
    if (piece.empty()) {
      out.error = "an empty parameter";
      return out;
    }
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.error = "parameter " + quoteText(piece) + " has no \"=\"";
      return out;
    }
    std::string_view name = trimBlanks(piece.substr(0, eq));
    std::string_view value = trimBlanks(piece.substr(eq + 1));
    size_t i = 0;
    while (i < N && !equalsIgnoreCase(name, names[i])) ++i;
    if (i == N) {
      out.error = "unknown parameter " + quoteText(name);
      return out;
    }
    if (out.values[i]) {
      out.error = std::string(names[i]) + " is given twice";
      return out;
    }
    if (value.empty()) {
      out.error = std::string(names[i]) + " is empty";
      return out;
    }
    out.values[i] = std::string(value);
  }
  return out;
}

Reference unreadable(ReferenceService service, std::string reason) {
  return UnreadableReference{service, std::move(reason)};
}

// Key Vault object names: 1 to 127 letters, digits and hyphens.
bool isSecretName(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  for (char c : name) {
    if (!isLetter(c) && !isDigit(c) && c != '-') return false;
  }
  return true;
}

bool isSecretVersion(std::string_view version) {
  for (char c : version) {
    if (!isLetter(c) && !isDigit(c)) return false;
  }
  return !version.empty();
}

Reference readKeyVault(std::string_view inside) {
  constexpr ReferenceService kv = ReferenceService::keyVault;
  enum { kSecretUri, kVaultName, kSecretName, kSecretVersion };
  static constexpr std::array<std::string_view, 4> kNames = {"SecretUri", "VaultName", "SecretName",
                                                             "SecretVersion"};
  Params<4> p = readParams(inside, kNames);
  if (!p.error.empty()) return unreadable(kv, p.error);
  // The SecretUri form is read only as it has always been (the exact
  // form, tried first); any other spelling of it stays text.
  if (p.values[kSecretUri]) {
    return unreadable(kv,
                      "a SecretUri reference is read only when it is exactly "
                      "\"@Microsoft.KeyVault(SecretUri=https://...)\": that letter case, an "
                      "https address, no blanks");
  }
  if (!p.values[kVaultName]) return unreadable(kv, "no VaultName or SecretUri parameter");
  if (!p.values[kSecretName]) return unreadable(kv, "no SecretName parameter");
  const std::string& vault = *p.values[kVaultName];
  if (!isVaultName(vault)) {
    return unreadable(kv, "VaultName " + quoteText(vault) + " is not a Key Vault name");
  }
  const std::string& name = *p.values[kSecretName];
  if (!isSecretName(name)) {
    return unreadable(kv, "SecretName " + quoteText(name) + " is not a Key Vault secret name");
  }
  std::string version = p.values[kSecretVersion].value_or("");
  if (p.values[kSecretVersion] && !isSecretVersion(version)) {
    return unreadable(kv, "SecretVersion " + quoteText(version) +
                              " is not a secret version (letters and digits)");
  }
  return VaultNameReference{vault, name, version};
}

// The store's origin when `endpoint` is an https URL of a store of the
// cloud: a DNS host under its App Configuration suffix, no port, no user
// information, no path but "/", no query and no fragment.
Reference readAppConfig(std::string_view inside, const Cloud& cloud) {
  constexpr ReferenceService ac = ReferenceService::appConfiguration;
  enum { kEndpoint, kKey, kLabel };
  static constexpr std::array<std::string_view, 3> kNames = {"Endpoint", "Key", "Label"};
  Params<3> p = readParams(inside, kNames);
  if (!p.error.empty()) return unreadable(ac, p.error);
  if (!p.values[kEndpoint]) return unreadable(ac, "no Endpoint parameter");
  if (!p.values[kKey]) return unreadable(ac, "no Key parameter");
  const std::string& endpoint = *p.values[kEndpoint];
  Result<Url> url = parseUrl(endpoint);
  if (!url.ok()) {
    return unreadable(
        ac, "Endpoint " + quoteText(endpoint) + " is not a URL: " + url.error().message());
  }
  if (url->scheme != "https") {
    return unreadable(ac, "Endpoint " + quoteText(endpoint) + " is not an https URL");
  }
  const std::string domain = "*" + std::string(cloud.appConfigSuffix);
  if (endpoint.find_first_of("?#@") != std::string::npos ||
      (!url->path.empty() && url->path != "/") || !checkDnsHost(url->host).ok() ||
      !endsWithIgnoreCase(url->host, cloud.appConfigSuffix)) {
    return unreadable(ac, "Endpoint " + quoteText(endpoint) +
                              " is not an App Configuration store (" + domain + " in " +
                              std::string(cloud.name) + ")");
  }
  return AppConfigReference{"https://" + url->host, *p.values[kKey], p.values[kLabel]};
}

}  // namespace

bool isVaultName(std::string_view name) {
  if (name.size() < 3 || name.size() > 24 || !isLetter(name.front())) return false;
  if (name.back() == '-') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '-' && name[i - 1] == '-') return false;
    if (!isLetter(c) && !isDigit(c) && c != '-') return false;
  }
  return true;
}

std::string vaultOrigin(std::string_view vaultName, const Cloud& cloud) {
  std::string out = "https://";
  for (char c : vaultName) out += asciiLower(c);
  return out + std::string(cloud.keyVaultSuffix);
}

std::optional<Reference> readReference(std::string_view value, const Cloud& cloud) {
  if (std::optional<std::string_view> uri = matchSecretUriForm(value)) {
    return SecretUriReference{std::string(*uri)};
  }
  if (!value.ends_with(')')) return std::nullopt;
  if (value.starts_with(kKeyVaultPrefix)) {
    value.remove_prefix(kKeyVaultPrefix.size());
    value.remove_suffix(1);
    return readKeyVault(value);
  }
  if (value.starts_with(kAppConfigPrefix)) {
    value.remove_prefix(kAppConfigPrefix.size());
    value.remove_suffix(1);
    return readAppConfig(value, cloud);
  }
  return std::nullopt;
}

}  // namespace cfg
