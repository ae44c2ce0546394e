"""A fake Azure cloud on loopback for end-to-end tests: an HTTPS proxy that
terminates TLS with certificates from a test CA, models of Microsoft Entra,
Resource Manager, Key Vault and the managed identity endpoints, scripted
answers and a request log. See README.md."""

from .answers import Answer, Gate, Route
from .certs import (CERT_EXPIRED, CERT_GOOD, CERT_UNTRUSTED, CERT_WRONG_HOST,
                    ClientCertificate, TestCA)
from .cloud import DEFAULT_TENANT, FakeCloud
from .keyvault import NO_VALUE

__all__ = ["Answer", "Gate", "Route", "FakeCloud", "TestCA", "ClientCertificate",
           "DEFAULT_TENANT", "NO_VALUE", "CERT_GOOD", "CERT_UNTRUSTED",
           "CERT_WRONG_HOST", "CERT_EXPIRED"]
