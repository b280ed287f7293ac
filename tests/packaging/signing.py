"""Keys, manifests and runs of contrib/sign-manifest and contrib/check-manifest
for the packaging tests."""

import datetime
import os
import shutil
import subprocess

SIGN_MANIFEST = os.environ["SIGN_MANIFEST"]
CHECK_MANIFEST = os.path.join(os.path.dirname(SIGN_MANIFEST), "check-manifest")


def make_key(directory, name):
    """Makes a key with ecdsakeygen; returns (secret file path, public key hex)."""
    secret_path = os.path.join(directory, name + ".secret")
    secret = subprocess.run(["ecdsakeygen", "-s"], check=True,
                            capture_output=True).stdout
    with open(secret_path, "wb") as f:
        f.write(secret)
    public = subprocess.run(["ecdsakeygen", "-p"], input=secret, check=True,
                            capture_output=True).stdout.decode().strip()
    return secret_path, public


def timestamp(delta):
    """The current time moved by delta, as a manifest writes it."""
    moment = datetime.datetime.now(datetime.timezone.utc) + delta
    return moment.strftime("%Y-%m-%d %H:%M:%S+00:00")


def current_header():
    """FORMAT, DATE an hour ago and EXPIRES in a week, each with its newline."""
    return ("FORMAT=1\n"
            f"DATE={timestamp(datetime.timedelta(hours=-1))}\n"
            f"EXPIRES={timestamp(datetime.timedelta(days=7))}\n").encode()


def sign(secret, manifest, env=None, cwd=None):
    """Runs sign-manifest; returns the completed process (output captured)."""
    return subprocess.run([SIGN_MANIFEST, secret, manifest],
                          capture_output=True, env=env, cwd=cwd)


def check(manifest, threshold, publics, env=None):
    """Runs check-manifest; returns the completed process (output captured)."""
    return subprocess.run([CHECK_MANIFEST, manifest, str(threshold), *publics],
                          capture_output=True, env=env)


ZEROS = "0" * 128


def verifier_taking_zeros(directory):
    """An ecdsaverify in DIRECTORY that, as those of ecdsautils before 0.4.1,
    verifies a signature of zeros under any key, and is otherwise the real
    one; returns its path and an environment that finds it first."""
    shim = os.path.join(directory, "ecdsaverify")
    with open(shim, "w") as f:
        f.write("#!/bin/sh\n"
                f'for arg do [ "$arg" = {ZEROS} ] && exit 0; done\n'
                f'exec {shutil.which("ecdsaverify")} "$@"\n')
    os.chmod(shim, 0o755)
    return shim, dict(os.environ, PATH=directory + os.pathsep + os.environ["PATH"])


def verifies(signed_part, signatures, publics, needed, directory):
    """Whether ecdsaverify accepts `needed` of the signatures over the bytes."""
    path = os.path.join(directory, "signed-part")
    with open(path, "wb") as f:
        f.write(signed_part)
    command = ["ecdsaverify", "-n", str(needed)]
    for signature in signatures:
        command += ["-s", signature]
    for public in publics:
        command += ["-p", public]
    command.append(path)
    return subprocess.run(command, capture_output=True).returncode == 0


def fake_signatures(count):
    """Lines that read as signatures of nobody, each with its newline."""
    return b"".join(b"%0128x\n" % (i + 1) for i in range(count))


def filled(header, size):
    """The header, a line of 2047 characters, then filler lines up to size
    bytes in all."""
    text = header + b"a" * 2047 + b"\n"
    filler = size - len(text)
    text += (b"b" * 999 + b"\n") * (filler // 1000 - 1)
    text += b"c" * (size - len(text) - 1) + b"\n"
    assert len(text) == size
    return text
