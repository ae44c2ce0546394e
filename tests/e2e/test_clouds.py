"""National clouds: --cloud, else the Azure CLI's active cloud (its `config`
file), else the public cloud. A run signs in at its cloud's authority,
lists from its Resource Manager and resolves references in its vaults,
and reaches no host of another cloud."""

import json
import os

import pytest

from conftest import APP, CLIENT_ID, RG, SUBSCRIPTION, TENANT, program_path
from fakecloud.certs import ClientCertificate
from fakecloud.clouds import CLOUDS
from run_support import FAKES, app_args, check_stderr, fake_az, hosts, ref, summary

NATIONAL = ["AzureChinaCloud", "AzureUSGovernment"]
NAMES = "AzureCloud, AzureChinaCloud or AzureUSGovernment"


def serve_app(cloud, name):
    """The web app in cloud `name`, with a plain setting and a reference to
    a secret of that cloud's vault; the public cloud serves the same app with
    other values, so that a run against the wrong cloud shows."""
    info = CLOUDS[name]
    models = cloud.clouds[name]
    vault = "kv1" + info.vault_suffix
    models.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": name, "DB": ref("db", host=vault)})
    models.keyvault.add_vault(vault).set_secret("db", "secret-of-" + name)
    if name != "AzureCloud":
        cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "public"})
    return info


def expect_run_in(cloud, run, workdir, name):
    """The run listed and resolved in cloud `name` alone."""
    info = CLOUDS[name]
    assert run.status == 0, run
    check_stderr(run.err, ["  PLAIN\n"], ["  DB (secret)\n"], summary(2, 1, ".env"))
    with open(os.path.join(workdir, ".env")) as f:
        assert f.read() == f"DB=secret-of-{name}\nPLAIN={name}\n"
    assert hosts(cloud) == sorted([info.login, info.arm, "kv1" + info.vault_suffix])
    assert sorted(t.scope for t in cloud.tokens.all()) == sorted(
        [info.arm_audience + "/.default", info.vault_audience + "/.default"])


def write_config(directory, text):
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "config")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return path


@pytest.mark.parametrize("name", NATIONAL)
@pytest.mark.parametrize("how", ["flag", "AZURE_CONFIG_DIR", "HOME"])
def test_a_national_cloud_by_flag_or_by_the_cli_config(cloud, run_cfgpull, service_principal,
                                                       home, workdir, tmp_path, name, how):
    serve_app(cloud, name)
    args, env = app_args(), dict(service_principal)
    if how == "flag":
        args += ["--cloud", name.lower()]
    elif how == "AZURE_CONFIG_DIR":
        # As `az cloud set` leaves it, beside other sections.
        config_dir = str(tmp_path / "az-config")
        write_config(config_dir, f"[core]\noutput = json\n\n[cloud]\nname = {name}\n\n")
        env["AZURE_CONFIG_DIR"] = config_dir
    else:
        write_config(os.path.join(home, ".azure"), f"[cloud]\nname = {name}\n")
    run = run_cfgpull(args, env=env)
    expect_run_in(cloud, run, workdir, name)


@pytest.mark.parametrize("flag, config, chosen", [
    ("AzureChinaCloud", "AzureUSGovernment", "AzureChinaCloud"),
    ("AzureCloud", "AzureChinaCloud", "AzureCloud"),
    # The flag also passes over a file that could not be followed.
    ("AzureUSGovernment", "AzureStackUser", "AzureUSGovernment"),
    (None, "AzureCloud", "AzureCloud"),
])
def test_the_flag_wins_over_the_cli_config(cloud, run_cfgpull, service_principal, home,
                                           workdir, flag, config, chosen):
    serve_app(cloud, chosen)
    write_config(os.path.join(home, ".azure"), f"[cloud]\nname = {config}\n")
    args = app_args() + (["--cloud", flag] if flag else [])
    expect_run_in(cloud, run_cfgpull(args, env=service_principal), workdir, chosen)


def test_azure_authority_host_still_wins(cloud, run_cfgpull, service_principal, workdir):
    info = serve_app(cloud, "AzureChinaCloud")
    cloud.entra.add_authority("login.sovereign.example", cloud="AzureChinaCloud")
    env = {**service_principal, "AZURE_AUTHORITY_HOST": "https://login.sovereign.example/"}
    run = run_cfgpull(app_args() + ["--cloud", "AzureChinaCloud"], env=env)
    assert run.status == 0, run
    assert hosts(cloud) == sorted(["login.sovereign.example", info.arm, "kv1" + info.vault_suffix])


@pytest.mark.parametrize("program", ["cfgpull", "libexec/cfgpull/cfgpull"])
@pytest.mark.parametrize("value", ["bogus", "AzureGermanCloud", ""])
def test_an_unknown_cloud_is_a_usage_error(cloud, run_program, service_principal, workdir,
                                           program, value):
    if program != "cfgpull":
        program = os.path.join(os.path.dirname(os.path.realpath(program_path("cfgpull"))), "..",
                               program)
    run = run_program(program, app_args() + [f"--cloud={value}"], env=service_principal)
    assert run.status == 2, run
    assert run.err.startswith(f'invalid value "{value}" for flag -cloud: must be {NAMES}\n'
                              "cfgpull \N{EM DASH} export"), run
    assert cloud.log.requests() == []
    assert os.listdir(workdir) == []


@pytest.mark.parametrize("content, problem", [
    ("[cloud]\nname = AzureStackUser\n",
     'the Azure CLI\'s active cloud "AzureStackUser" in {path} is not one of ' + NAMES),
    # Inline comments are not comments to the CLI either.
    ("[cloud]\nname = AzureChinaCloud  # China\n",
     'the Azure CLI\'s active cloud "AzureChinaCloud  # China" in {path} is not one of ' + NAMES),
    (None, "cannot read {path}: read {path}: is a directory"),
])
def test_a_cli_config_that_cannot_be_followed_fails_clearly(cloud, run_cfgpull,
                                                             service_principal, home, workdir,
                                                             content, problem):
    path = os.path.join(home, ".azure", "config")
    if content is None:
        os.makedirs(path)
    else:
        write_config(os.path.dirname(path), content)
    run = run_cfgpull(app_args(), env=service_principal)
    assert (run.status, run.err) == (
        1, f"Failed to choose the cloud: {problem.format(path=path)} (name one with --cloud)\n")
    assert cloud.log.requests() == []
    assert os.listdir(workdir) == []


# The cases where az's reading (Python's configparser, AZURE_<SECTION>_<NAME>
# over the file) names a cloud that a plainer reading would miss; each was
# checked with `az cloud show` (Azure CLI 2.45).
@pytest.mark.parametrize("content, env, chosen", [
    ("[cloud]\nname = AzureCloud\n", {"AZURE_CLOUD_NAME": "AzureChinaCloud"}, "AzureChinaCloud"),
    # Set and empty, the variable still wins: az takes "" for AzureCloud.
    ("[cloud]\nname = AzureChinaCloud\n", {"AZURE_CLOUD_NAME": ""}, "AzureCloud"),
    ("[DEFAULT]\nname = AzureUSGovernment\n[cloud]\nx = 1\n", {}, "AzureUSGovernment"),
    ("[core]\routput = json\r[cloud]\rname = AzureChinaCloud\r", {}, "AzureChinaCloud"),
    ("[cloud]\nchina = AzureChinaCloud\nname = %(china)s\n", {}, "AzureChinaCloud"),
], ids=["variable", "empty-variable", "default-section", "lone-cr", "interpolation"])
def test_the_cloud_is_the_one_the_azure_cli_uses(cloud, run_cfgpull, service_principal, home,
                                                 workdir, content, env, chosen):
    serve_app(cloud, chosen)
    write_config(os.path.join(home, ".azure"), content)
    run = run_cfgpull(app_args(), env={**service_principal, **env})
    expect_run_in(cloud, run, workdir, chosen)


# Files that make az itself stop at start, and a name az does not know
# (it compares exactly): no guess, no request.
@pytest.mark.parametrize("content, problem", [
    ("\ufeff[cloud]\nname = AzureChinaCloud\n",
     "cannot parse {path}: line 1: a byte-order mark before the first [section], which the "
     "Azure CLI does not read past"),
    ("[cloud]\nname = AzureChinaCloud\nname = AzureCloud\n",
     'cannot parse {path}: line 3: option "name" given twice in section "cloud"'),
    ("[cloud]\nname = azurechinacloud\n",
     'the Azure CLI\'s active cloud "azurechinacloud" in {path} is not one of ' + NAMES),
], ids=["byte-order-mark", "twice", "letter-case"])
def test_a_cli_config_the_azure_cli_refuses_fails(cloud, run_cfgpull, service_principal, home,
                                                  workdir, content, problem):
    path = write_config(os.path.join(home, ".azure"), content)
    run = run_cfgpull(app_args(), env=service_principal)
    assert (run.status, run.err) == (
        1, f"Failed to choose the cloud: {problem.format(path=path)} (name one with --cloud)\n")
    assert cloud.log.requests() == []
    assert os.listdir(workdir) == []


def test_an_unknown_cloud_in_the_variable_names_the_variable(cloud, run_cfgpull,
                                                            service_principal, workdir):
    run = run_cfgpull(app_args(), env={**service_principal, "AZURE_CLOUD_NAME": "AzureStackUser"})
    assert (run.status, run.err) == (
        1, 'Failed to choose the cloud: the Azure CLI\'s active cloud "AzureStackUser" in '
           f"AZURE_CLOUD_NAME is not one of {NAMES} (name one with --cloud)\n")
    assert cloud.log.requests() == []


# The Azure CLI keeps one default subscription per cloud.
CHINA_SUBSCRIPTION = "c41a0000-0000-4000-8000-00000000c41a"


@pytest.mark.parametrize("china_default", [True, False])
def test_the_default_subscription_is_the_clouds_own(cloud, run_cfgpull, service_principal,
                                                    azure_profile, workdir, china_default):
    info = CLOUDS["AzureChinaCloud"]
    cloud.clouds["AzureChinaCloud"].arm.add_webapp(CHINA_SUBSCRIPTION, RG, APP, {"A": "china"})
    cloud.clouds["AzureChinaCloud"].arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "wrong"})
    path = azure_profile({"subscriptions": [
        {"id": SUBSCRIPTION, "isDefault": True, "environmentName": "AzureCloud"},
        {"id": CHINA_SUBSCRIPTION, "isDefault": china_default,
         "environmentName": "AzureChinaCloud"}]})
    env = {**service_principal, "AZURE_SUBSCRIPTION_ID": None}
    run = run_cfgpull(app_args() + ["--cloud", "AzureChinaCloud"], env=env)
    if china_default:
        assert run.status == 0, run
        with open(os.path.join(workdir, ".env")) as f:
            assert f.read() == "A=china\n"
        assert CHINA_SUBSCRIPTION in cloud.log.requests(host=info.arm)[0].path
    else:
        assert (run.status, run.err) == (
            1, "Failed to detect subscription: no default subscription of AzureChinaCloud found "
               f"in {path} (run 'az account set')\n"), run
        assert cloud.log.requests() == []


@pytest.mark.parametrize("content", [
    "[core]\noutput = json\n",   # no [cloud] section
    "[Cloud]\nname = AzureChinaCloud\n",  # another section to the CLI
    "[cloud]\nname =\n",
    "# [cloud]\n# name = AzureChinaCloud\n",
])
def test_a_cli_config_naming_no_cloud_is_the_public_cloud(cloud, run_cfgpull,
                                                          service_principal, home, workdir,
                                                          content):
    serve_app(cloud, "AzureCloud")
    write_config(os.path.join(home, ".azure"), content)
    expect_run_in(cloud, run_cfgpull(app_args(), env=service_principal), workdir, "AzureCloud")


@pytest.mark.parametrize("grant", ["client_assertion", "federated"])
def test_every_source_that_talks_to_entra_uses_the_clouds_authority(cloud, run_cfgpull,
                                                                    workdir, tmp_path, grant):
    # (The client secret is the other tests' sign-in.)
    info = serve_app(cloud, "AzureUSGovernment")
    env = {"AZURE_TENANT_ID": TENANT, "AZURE_CLIENT_ID": CLIENT_ID,
           "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION}
    if grant == "client_assertion":
        # The assertion's audience is the token endpoint it is sent to; the
        # fake checks it against the host reached.
        cert = ClientCertificate()
        cloud.entra.add_app(CLIENT_ID, TENANT, certificate=cert)
        env["AZURE_CLIENT_CERTIFICATE_PATH"] = cert.write_pem(str(tmp_path / "sp.pem"))
    else:
        federated = "federated-assertion-from-the-cluster"
        cloud.entra.add_app(CLIENT_ID, TENANT, federated_token=federated)
        (tmp_path / "azure-identity-token").write_text(federated + "\n")
        env["AZURE_FEDERATED_TOKEN_FILE"] = str(tmp_path / "azure-identity-token")
    run = run_cfgpull(app_args() + ["--cloud", "AzureUSGovernment"], env=env)
    assert run.status == 0, run
    assert [r.host for r, _, _ in cloud.entra.token_requests] == [info.login] * 2
    assert [t.grant for t in cloud.tokens.all()] == [grant] * 2
    assert hosts(cloud) == sorted([info.login, info.arm, "kv1" + info.vault_suffix])


def test_managed_identity_asks_for_the_clouds_resources(cloud, run_cfgpull, workdir):
    info = serve_app(cloud, "AzureChinaCloud")
    identity = cloud.app_service_identity()
    run = run_cfgpull(app_args() + ["--cloud", "AzureChinaCloud"],
                      env={**identity.env, "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION})
    assert run.status == 0, run
    assert sorted(r.param("resource") for r in identity.token_requests) == sorted(
        [info.arm_audience, info.vault_audience])


def az_token(cloud, fake_bin, tmp_path, audience, issuer):
    """The fake Azure CLI prints a token for `audience`, issued by cloud
    `issuer`; returns its environment."""
    token = cloud.tokens.register("fkt-cli-token", audience, tenant=TENANT, cloud=issuer)
    out = json.dumps({"accessToken": token.token, "expires_on": 4070908800,
                      "tokenType": "Bearer"})
    return fake_az(fake_bin, tmp_path / "tools", out=out)


# Each developer tool, how it answers, and how it was told the resource.
TOOLS = {
    "az": ("AzureCLICredential", '{{"accessToken": "{}", "expires_on": 4070908800}}',
           lambda argv, aud: argv == ["account", "get-access-token", "--output", "json",
                                      "--resource", aud]),
    "azd": ("AzureDeveloperCLICredential", '{{"token": "{}", "expiresOn": "2099-01-01T00:00:00Z"}}',
            lambda argv, aud: argv == ["auth", "token", "--output", "json",
                                       "--scope", aud + "/.default"]),
    "pwsh": ("AzurePowerShellCredential", '{{"Token": "{}", "ExpiresOn": 4070908800}}',
             lambda argv, aud: argv[:3] == ["-NoProfile", "-NonInteractive", "-Command"]
             and f"ResourceUrl = '{aud}'" in argv[3]),
}


@pytest.mark.parametrize("tool", sorted(TOOLS))
def test_each_developer_tool_is_asked_for_the_clouds_resource(cloud, run_cfgpull, fake_bin,
                                                              tmp_path, tool):
    info = CLOUDS["AzureChinaCloud"]
    cloud.clouds[info.name].arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    source, answer, asked = TOOLS[tool]
    token = cloud.tokens.register("fkt-tool-token", info.arm_audience, tenant=TENANT,
                                  cloud=info.name)
    directory = tmp_path / "tools"
    directory.mkdir()
    (directory / f"{tool}.out").write_text(answer.format(token.token) + "\n")
    os.symlink(os.path.join(FAKES, "bin", tool), os.path.join(fake_bin, tool))
    run = run_cfgpull(app_args() + ["--cloud", info.name],
                      env={"CFGPULL_FAKE_TOOL_DIR": str(directory),
                           "AZURE_TOKEN_CREDENTIALS": source,
                           "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION})
    assert run.status == 0, run
    with open(directory / f"{tool}.argv") as f:
        first, *beside = [json.loads(line) for line in f]
    # Beside the Resource Manager token, perhaps (the run ends before it is
    # needed), the cloud's Key Vault token, in whichever order they started.
    if beside and asked(first, info.vault_audience):
        first, beside = beside[0], [first]
    assert asked(first, info.arm_audience), first
    assert len(beside) <= 1 and all(asked(a, info.vault_audience) for a in beside), beside
    assert hosts(cloud) == [info.arm]


@pytest.mark.parametrize("audience, code", [
    # A public cloud token, as az signed in to the public cloud gives it.
    ("https://management.azure.com", "InvalidAuthenticationTokenAudience"),
    # The national audience, but issued by the public cloud's Entra.
    ("https://management.chinacloudapi.cn", "InvalidAuthenticationTokenTenant"),
])
def test_a_token_of_another_cloud_is_refused(cloud, run_cfgpull, fake_bin, tmp_path, workdir,
                                             audience, code):
    cloud.clouds["AzureChinaCloud"].arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    env = az_token(cloud, fake_bin, tmp_path, audience, "AzureCloud")
    run = run_cfgpull(app_args() + ["--cloud", "AzureChinaCloud"],
                      env={**env, "AZURE_TOKEN_CREDENTIALS": "AzureCLICredential",
                           "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION})
    assert run.status == 1, run
    assert run.err.startswith("Failed to list app settings: "), run
    assert code in run.err, run
    assert hosts(cloud) == ["management.chinacloudapi.cn"]
    assert os.listdir(workdir) == []
