"""Where a whole run finds its subscription when AZURE_SUBSCRIPTION_ID is
not set: the Azure CLI profile in AZURE_CONFIG_DIR when that is set, else
in ~/.azure."""

import os
import shutil

import pytest

from conftest import APP, PROFILE_FIXTURES, RG
from run_support import ARM_HOST, app_args, summary

# The default subscription of azureProfile.after_account_set_sub2.json.
SUB2 = "44444444-3333-2222-1111-000000000000"


@pytest.fixture
def config_dir(tmp_path):
    d = tmp_path / "az-config"
    d.mkdir()
    shutil.copyfile(os.path.join(PROFILE_FIXTURES, "azureProfile.after_account_set_sub2.json"),
                    d / "azureProfile.json")
    return d


def test_profile_from_azure_config_dir(cloud, run_cfgpull, service_principal, azure_profile,
                                       config_dir, workdir):
    # ~/.azure names another default; the configuration directory wins.
    azure_profile("azureProfile.after_login.json")
    cloud.arm.add_webapp(SUB2, RG, APP, {"PLAIN": "x"})
    env = {**service_principal, "AZURE_SUBSCRIPTION_ID": None,
           "AZURE_CONFIG_DIR": str(config_dir)}
    run = run_cfgpull(app_args(), env=env)
    assert run.status == 0, run
    assert run.err.splitlines(keepends=True) == ["  PLAIN\n"] + summary(1, 0, ".env"), run
    (listing,) = cloud.log.requests(host=ARM_HOST)
    assert listing.path.startswith(f"/subscriptions/{SUB2}/"), listing.path


@pytest.mark.parametrize("config", ["", None])
def test_home_profile_without_azure_config_dir(cloud, run_cfgpull, service_principal,
                                               azure_profile, workdir, home, config):
    azure_profile("azureProfile.after_account_set_sub2.json")
    cloud.arm.add_webapp(SUB2, RG, APP, {"PLAIN": "x"})
    env = {**service_principal, "AZURE_SUBSCRIPTION_ID": None, "AZURE_CONFIG_DIR": config}
    run = run_cfgpull(app_args(), env=env)
    assert run.status == 0, run


def test_missing_profile_names_the_path_read(cloud, run_cfgpull, tmp_path, workdir):
    missing = tmp_path / "nowhere"
    run = run_cfgpull(app_args(), env={"AZURE_SUBSCRIPTION_ID": None,
                                       "AZURE_CONFIG_DIR": str(missing) + "//"})
    path = f"{missing}/azureProfile.json"
    assert (run.status, run.err) == (
        1, f"Failed to detect subscription: cannot read {path}: open {path}: "
           "no such file or directory (run 'az login' first)\n"), run
    assert cloud.log.requests() == []
    assert os.listdir(workdir) == []
