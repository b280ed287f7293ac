"""How the tests start the built binary.

The router's libraries have no test-only settings, so the tests make what
they need as it would be on a router: the configuration is bound on
/etc/config and the TLS library hidden or replaced in a private mount
namespace, and the monotonic clock is sped up by a preloaded library."""

import os

SUPPORT = os.path.dirname(os.path.abspath(__file__))
PRIVATE_MOUNTS = os.path.join(SUPPORT, "private_mounts")
TLS_LIBRARY = "libustream-ssl.so"


# The TLS variants of libustream-ssl a run can be given: the installed one
# and, where it was built, OpenSSL's, which differs in how it takes a
# connection that ends without a TLS close.
TLS_VARIANTS = [None] + (["openssl"] if os.environ.get("VANTREL_OPENSSL_TLS_LIBRARY") else [])

# The library's own time-out and the download's deadline are both five
# minutes; this speed makes them about a second.
SHORT_CLIENT_TIMEOUT_SPEED = 300


def command(binary, args, config_dir, mounts=(), no_tls=False, clock_speed=None,
            short_client_timeout=False, wall_clock=None, environment=None, argv0="vantrel-fetch",
            wrapper=(), tls_variant=None):
    """(argv, executable, env) that run BINARY with ARGS and the packages
    in CONFIG_DIR. MOUNTS are (source, target) pairs the binary sees; with
    NO_TLS it runs as on a router without a TLS library; CLOCK_SPEED makes
    its time-outs pass that many times as fast; SHORT_CLIENT_TIMEOUT makes
    the client give up on a silent server after about a second; WALL_CLOCK (seconds since
    the epoch) starts its wall clock there. ARGV0 is its argv[0], as on a
    router, so that getopt's diagnostics name the tool. WRAPPER is a
    command that runs the binary (GNU time, valgrind), started inside the
    namespace, so that what it measures is the binary alone; ARGV0 is then
    not set; it must run the binary by exec, as GNU time and taskset do
    (valgrind only with --trace-children). TLS_VARIANT is one of
    TLS_VARIANTS. The libraries of LD_PRELOAD, outside and in ENVIRONMENT,
    are preloaded into the binary alone, not into the helpers that make its
    namespace nor into WRAPPER, which may be of another architecture."""
    environment = dict(environment or {})
    preloads = " ".join([os.environ.get("LD_PRELOAD", ""), environment.pop("LD_PRELOAD", "")])
    preloads = preloads.replace(":", " ").split()
    env = dict(os.environ, **environment)
    env.pop("LD_PRELOAD", None)
    mounts = list(mounts)
    if wall_clock is not None:
        preloads.append(os.environ["VANTREL_WALL_CLOCK_SHIM"])
        env["VANTREL_TEST_WALL_CLOCK"] = str(wall_clock)
    if short_client_timeout:
        clock_speed = SHORT_CLIENT_TIMEOUT_SPEED
    if tls_variant == "openssl":
        mounts.append((os.environ["VANTREL_OPENSSL_TLS_LIBRARY"],
                       os.path.join(os.environ["VANTREL_LIBRARY_DIR"], TLS_LIBRARY)))
    if no_tls:
        empty = os.path.join(config_dir, ".no-tls-library")
        open(empty, "wb").close()
        mounts.append((empty, os.path.join(os.environ["VANTREL_LIBRARY_DIR"], TLS_LIBRARY)))
    if clock_speed is not None:
        preloads.append(os.environ["VANTREL_FAST_CLOCK"])
        env["VANTREL_TEST_CLOCK_SPEED"] = str(clock_speed)
    if preloads:
        # a sanitized binary would refuse a library loaded before its runtime
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    namespace = ["--config", config_dir]
    wrapper = list(wrapper)
    if wrapper:
        # Between the wrapper and the binary, so that a wrapper of another
        # architecture than a 32-bit binary's (GNU time, taskset) does not
        # load them, and its loader says nothing into the stderr under test.
        if preloads:
            wrapper += ["env", "LD_PRELOAD=" + " ".join(preloads)]
    else:
        namespace += ["--argv0", argv0]
        for library in preloads:
            namespace += ["--preload", library]
    pairs = [path for pair in mounts for path in pair]
    return [PRIVATE_MOUNTS, *namespace, *pairs, "--", *wrapper, binary, *args], None, env
