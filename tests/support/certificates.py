"""Certificates for the tests of https:// mirrors, made at test time with
Debian's openssl command: certificate authorities, and server certificates
they issue for chosen names and validity periods."""

import datetime
import os
import subprocess

DAY = datetime.timedelta(days=1)


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def _new_key_args(key):
    return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key]


def _asn1_time(moment):
    return moment.strftime("%Y%m%d%H%M%SZ")


# What openssl ca needs to sign: a database, a serial, and no policy beyond
# a common name. Extensions come only from the extension file of each run.
_CA_CONFIG = """\
[ca]
default_ca = test_ca

[test_ca]
database = index.txt
serial = serial
new_certs_dir = .
certificate = ca.crt
private_key = ca.key
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none

[any_name]
commonName = supplied
"""


class Authority:
    """A self-signed CA in its own directory (a fresh one per name)."""

    def __init__(self, directory, name):
        self.dir = os.path.join(directory, name)
        os.mkdir(self.dir)
        self.name = name
        _openssl("req", "-x509", *_new_key_args("ca.key"), "-out", "ca.crt", "-days", "3",
                 "-subj", f"/CN={name}", cwd=self.dir)
        with open(os.path.join(self.dir, "ca.cnf"), "w", encoding="ascii") as f:
            f.write(_CA_CONFIG)
        open(os.path.join(self.dir, "index.txt"), "w").close()
        with open(os.path.join(self.dir, "serial"), "w", encoding="ascii") as f:
            f.write("1000\n")

    @property
    def certificate(self):
        """Path of the CA's certificate (PEM)."""
        return os.path.join(self.dir, "ca.crt")

    def pem(self):
        with open(self.certificate, "rb") as f:
            return f.read()

    def issue(self, name, hosts=("IP:127.0.0.1", "DNS:127.0.0.1"), valid_from=-DAY, valid_until=DAY):
        """A server certificate for the subjectAltName entries HOSTS (by
        default 127.0.0.1 twice: mbedtls matches a host name only against
        DNS entries, OpenSSL and curl an address only against IP ones), valid
        from now plus VALID_FROM to now plus VALID_UNTIL; returns the paths
        of the certificate and its key."""
        now = datetime.datetime.now(datetime.timezone.utc)
        with open(os.path.join(self.dir, f"{name}.ext"), "w", encoding="ascii") as f:
            f.write("[server]\nbasicConstraints = critical, CA:FALSE\n"
                    "keyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n"
                    f"subjectAltName = {', '.join(hosts)}\n")
        _openssl("req", "-new", *_new_key_args(f"{name}.key"), "-out", f"{name}.csr",
                 "-subj", f"/CN={name}", cwd=self.dir)
        _openssl("ca", "-batch", "-notext", "-config", "ca.cnf", "-in", f"{name}.csr",
                 "-out", f"{name}.crt", "-extfile", f"{name}.ext", "-extensions", "server",
                 "-startdate", _asn1_time(now + valid_from), "-enddate", _asn1_time(now + valid_until),
                 cwd=self.dir)
        return os.path.join(self.dir, f"{name}.crt"), os.path.join(self.dir, f"{name}.key")
