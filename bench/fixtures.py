"""Signing keys, signatures and manifests for the benchmarks, made with the
ecdsautils programs (ecdsakeygen, ecdsasign) built beside the router's
libraries, as a publisher would make them.

Layout of the directory that make() fills:
  signers/keyI.secret, keyI.public, keyI.signature   for I in 0..7: key I's
      signature over signers/message
  signed-SIZE.manifest   for SIZE in SIGNED_SIZES: a manifest whose signed
      part has SIZE bytes in lines of about 100 characters, signed by keys
      0, 1 and 2
"""

import datetime
import hashlib
import os
import subprocess

SIGNER_COUNT = 8
MANIFEST_SIGNERS = 3
SIGNED_SIZES = (4096, 65536, 262143)
LINE_LENGTH = 100


def run(argv, stdin=None):
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        return subprocess.run(argv, stdin=source, check=True, capture_output=True,
                              text=True).stdout.strip()


def make_key(tools, secret_path, public_path):
    keygen = os.path.join(tools, "ecdsakeygen")
    with open(secret_path, "w", encoding="ascii") as f:
        f.write(run([keygen, "-s"]) + "\n")
    public = run([keygen, "-p"], stdin=secret_path)
    with open(public_path, "w", encoding="ascii") as f:
        f.write(public + "\n")
    return public


def sign(tools, secret_path, path):
    return run([os.path.join(tools, "ecdsasign"), path], stdin=secret_path)


def timestamp(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S+00:00")


def signed_part(size):
    """FORMAT, DATE an hour ago, EXPIRES in a week, then image lines up to
    exactly SIZE bytes."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    text = (f"FORMAT=1\nDATE={timestamp(now - datetime.timedelta(hours=1))}\n"
            f"EXPIRES={timestamp(now + datetime.timedelta(days=7))}\n")
    lines = [text]
    left = size - len(text)
    index = 0
    while left > 0:
        digest = hashlib.sha256(str(index).encode()).hexdigest()
        line = f"image {index:06d} router-model-{index % 97:02d} sha256={digest} "
        length = min(LINE_LENGTH, left)
        lines.append(line.ljust(LINE_LENGTH)[: length - 1] + "\n")
        left -= length
        index += 1
    signed = "".join(lines).encode("ascii")
    assert len(signed) == size
    return signed


def make(directory, tools):
    """Fills DIRECTORY with the programs in TOOLS; the public keys of the
    manifests' signers."""
    signers = os.path.join(directory, "signers")
    os.makedirs(signers, exist_ok=True)
    message = os.path.join(signers, "message")
    with open(message, "wb") as f:
        f.write(signed_part(SIGNED_SIZES[0]))

    publics, secrets = [], []
    for i in range(SIGNER_COUNT):
        base = os.path.join(signers, f"key{i}")
        publics.append(make_key(tools, base + ".secret", base + ".public"))
        secrets.append(base + ".secret")
        with open(base + ".signature", "w", encoding="ascii") as f:
            f.write(sign(tools, base + ".secret", message) + "\n")

    for size in SIGNED_SIZES:
        signed_path = os.path.join(directory, f"signed-{size}")
        with open(signed_path, "wb") as f:
            f.write(signed_part(size))
        signatures = [sign(tools, secret, signed_path) for secret in secrets[:MANIFEST_SIGNERS]]
        with open(signed_path, "rb") as f:
            body = f.read() + b"---\n" + "".join(s + "\n" for s in signatures).encode("ascii")
        with open(signed_path + ".manifest", "wb") as f:
            f.write(body)
    return publics[:MANIFEST_SIGNERS]
