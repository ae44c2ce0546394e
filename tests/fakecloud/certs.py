"""Test certificate authority: a CA made at start and leaf certificates
minted per host on demand, plus client certificates for sign-in tests.

Thread-safe: minting and the caches are guarded by one lock.
"""

import base64
import datetime
import hashlib
import ipaddress
import os
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import NameOID

# How a leaf may be spoiled on purpose, to test that the client refuses it.
CERT_GOOD = "good"
CERT_UNTRUSTED = "untrusted"  # signed by a CA that is not in the bundle
CERT_WRONG_HOST = "wrong-host"  # names another host
CERT_EXPIRED = "expired"
CERT_KINDS = (CERT_GOOD, CERT_UNTRUSTED, CERT_WRONG_HOST, CERT_EXPIRED)


def _now():
    return datetime.datetime.now(datetime.timezone.utc)


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _make_ca(common_name):
    key = ec.generate_private_key(ec.SECP256R1())
    now = _now()
    cert = (
        x509.CertificateBuilder()
        .subject_name(_name(common_name))
        .issuer_name(_name(common_name))
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=30))
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(
            x509.KeyUsage(
                digital_signature=True, key_cert_sign=True, crl_sign=True,
                content_commitment=False, key_encipherment=False,
                data_encipherment=False, key_agreement=False,
                encipher_only=False, decipher_only=False),
            critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()),
                       critical=False)
        .sign(key, hashes.SHA256())
    )
    return key, cert


def _san_for(host):
    try:
        return x509.IPAddress(ipaddress.ip_address(host))
    except ValueError:
        return x509.DNSName(host)


def _pem(key, cert):
    return (cert.public_bytes(serialization.Encoding.PEM)
            + key.private_bytes(serialization.Encoding.PEM,
                                serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()))


class TestCA:
    """A CA whose certificate is written to `ca_path` (the bundle a client
    trusts through SSL_CERT_FILE) and which mints one leaf per host and kind,
    written as cert+key PEM files under `directory`."""

    __test__ = False  # not a pytest test class

    def __init__(self, directory):
        os.makedirs(directory, exist_ok=True)
        self.directory = directory
        self._lock = threading.Lock()
        self._key, self.cert = _make_ca("cfgpull fake cloud test CA")
        self._other_key, self._other_cert = _make_ca("untrusted test CA")
        self.ca_path = os.path.join(directory, "ca.pem")
        with open(self.ca_path, "wb") as f:
            f.write(self.cert.public_bytes(serialization.Encoding.PEM))
        self._leaves = {}
        self.minted = 0

    def leaf_path(self, host, kind=CERT_GOOD):
        """Path of a PEM file with the leaf certificate and key for host."""
        if kind not in CERT_KINDS:
            raise ValueError(f"unknown certificate kind {kind!r}")
        host = host.lower()
        with self._lock:
            path = self._leaves.get((host, kind))
            if path is None:
                path = self._mint(host, kind)
                self._leaves[(host, kind)] = path
            return path

    def _mint(self, host, kind):
        key = ec.generate_private_key(ec.SECP256R1())
        now = _now()
        issuer_key, issuer = self._key, self.cert
        if kind == CERT_UNTRUSTED:
            issuer_key, issuer = self._other_key, self._other_cert
        named = "wrong-host.invalid" if kind == CERT_WRONG_HOST else host
        start, end = now - datetime.timedelta(hours=1), now + datetime.timedelta(days=7)
        if kind == CERT_EXPIRED:
            start, end = now - datetime.timedelta(days=10), now - datetime.timedelta(days=1)
        cert = (
            x509.CertificateBuilder()
            .subject_name(_name(named[:64]))
            .issuer_name(issuer.subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(start)
            .not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName([_san_for(named)]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                issuer_key.public_key()), critical=False)
            .sign(issuer_key, hashes.SHA256())
        )
        self.minted += 1
        safe = "".join(c if c.isalnum() or c in ".-" else "_" for c in host)
        path = os.path.join(self.directory, f"leaf-{kind}-{safe}-{self.minted}.pem")
        with open(path, "wb") as f:
            f.write(_pem(key, cert))
        return path


class ClientCertificate:
    """An RSA 2048 key and self-signed certificate for certificate sign-in.

    `pem_bytes` holds certificate and key; `pkcs12_bytes(password)` the same
    as PKCS#12. `thumbprint_sha1` / `thumbprint_sha256` are base64url of the
    DER digest, the forms of the x5t and x5t#S256 JWT headers."""

    def __init__(self, common_name="cfgpull test client"):
        self.key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        now = _now()
        self.cert = (
            x509.CertificateBuilder()
            .subject_name(_name(common_name))
            .issuer_name(_name(common_name))
            .public_key(self.key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .sign(self.key, hashes.SHA256())
        )
        der = self.cert.public_bytes(serialization.Encoding.DER)
        self.thumbprint_sha1 = _b64url(hashlib.sha1(der).digest())
        self.thumbprint_sha256 = _b64url(hashlib.sha256(der).digest())

    @property
    def pem_bytes(self):
        return _pem(self.key, self.cert)

    def pkcs12_bytes(self, password=None):
        enc = (serialization.BestAvailableEncryption(password.encode())
               if password else serialization.NoEncryption())
        return pkcs12.serialize_key_and_certificates(
            b"cfgpull-test", self.key, self.cert, None, enc)

    def write_pem(self, path):
        with open(path, "wb") as f:
            f.write(self.pem_bytes)
        return path

    def write_pkcs12(self, path, password=None):
        with open(path, "wb") as f:
            f.write(self.pkcs12_bytes(password))
        return path


def _b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()
