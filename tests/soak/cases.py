"""Hostile mirrors drawn from a seed: the manifests, the signatures, the
bytes of each response, the way each connection ends, and the results the
tool may give for them (model.py).

A case is drawn from random.Random of "SEED:INDEX" alone, so that it can be
made again on its own; only the signatures themselves come from the
manifest pool, which every case of a run shares."""

import datetime
import random
from dataclasses import dataclass, field

import model
from model import NO_MANIFEST

DAY = 86400
MANIFEST = "vantrel.manifest"
# The monotonic clock of every run goes this many times as fast: the
# download's five minutes, and the client's own time-out, take a second.
CLOCK_SPEED = 300
# A run that can only end with 2, by a time-out, need not wait that long.
TIME_OUT_CLOCK_SPEED = 1500
KEY_NAMES = ["K0", "K1", "K2", "K3", "K4"]
IDENTITY = "identity"
# The user information a mirror URL may carry: the server asks for none, so
# a 401 is as any other refusal.
CREDENTIALS = "soak:se%40cret"


def stamp(moment):
    return datetime.datetime.fromtimestamp(moment, datetime.timezone.utc).strftime(
        "%Y-%m-%d %H:%M:%S+00:00").encode()


def _filler(count, width, tag):
    """COUNT distinct lines of WIDTH bytes."""
    return [(f"{tag} {i:07d} ".encode() + b"x" * width)[:width] for i in range(count)]


def _sized(prefix_lines, total, tag):
    """PREFIX_LINES and then lines of under 2048 bytes, so that the signed
    part (every line with its newline) has TOTAL bytes."""
    lines = list(prefix_lines)
    size = sum(len(line) + 1 for line in lines)
    i = 0
    while size < total:
        width = min(1000, total - size - 1)
        line = (f"{tag} {i:07d} ".encode() + b"y" * width)[:width]
        lines.append(line)
        size += len(line) + 1
        i += 1
    return lines


def manifest_pool(now):
    """The signed parts of the pool: name -> list of lines. Their times are
    whole days from NOW, far from every boundary."""
    today = now - now % DAY
    date, expires = stamp(today - DAY), stamp(today + 30 * DAY)
    head = [b"FORMAT=1", b"DATE=" + date, b"EXPIRES=" + expires]
    return {
        "plain": head + [b"BRANCH=stable", b"firmware 1.2.3 sha256 " + b"ab" * 32],
        "bulky": head + _filler(60, 300, "image"),
        # the stored part with its terminator may reach the limit exactly
        "at limit": _sized(head, model.SIGNED_PART_LIMIT - 1, "fill"),
        "over limit": _sized(head, model.SIGNED_PART_LIMIT, "fill"),
        "far over limit": _sized(head, 2 * model.SIGNED_PART_LIMIT, "fill"),
        "longest line": head + [b"L" * (model.LINE_LIMIT - 1)],
        "line too long": head + [b"L" * model.LINE_LIMIT],
        "dated tomorrow": [b"FORMAT=1", b"DATE=" + stamp(today + 2 * DAY), b"EXPIRES=" + expires],
        "expired": [b"FORMAT=1", b"DATE=" + stamp(today - 9 * DAY), b"EXPIRES=" + stamp(today - 2 * DAY)],
        "expires before date": [b"FORMAT=1", b"DATE=" + expires, b"EXPIRES=" + date],
        "format 2": [b"FORMAT=2", b"DATE=" + date, b"EXPIRES=" + expires],
        "first format decides": [b"FORMAT=1", b"FORMAT=2", b"DATE=" + date, b"EXPIRES=" + expires],
        "no date": [b"FORMAT=1", b"EXPIRES=" + expires],
        "unreadable date first": [b"FORMAT=1", b"DATE=yesterday", b"DATE=" + date + b"\r",
                                  b"EXPIRES=" + expires + b" UTC"],
        "lower-case header": [b"format=1", b"DATE=" + date, b"EXPIRES=" + expires],
        "crlf": [line + b"\r" for line in head],
        "empty": [],
    }


POOL_WEIGHTS = {"plain": 30, "bulky": 6, "at limit": 3, "over limit": 3, "far over limit": 1,
                "longest line": 2, "line too long": 2, "dated tomorrow": 1, "expired": 1,
                "expires before date": 1, "format 2": 1, "first format decides": 1, "no date": 1,
                "unreadable date first": 1, "lower-case header": 1, "crlf": 1, "empty": 1}


def signed_text(lines):
    return b"".join(line + b"\n" for line in lines)


@dataclass
class Route:
    """One scripted response: the bytes sent, in pieces with pauses, and how
    the connection ends."""
    pieces: list
    end: str

    def stream(self):
        return b"".join(data for data, _ in self.pieces)


@dataclass
class Case:
    seed: str
    labels: list = field(default_factory=list)
    base: str = "plain"
    pubkeys: list = field(default_factory=list)
    threshold: int = 1
    mirrors: list = field(default_factory=list)
    routes: dict = field(default_factory=dict)
    tls_variant: str = None
    # some attempt ends only by the time-out
    waits: bool = False
    credentials: list = field(default_factory=list)
    expected: set = field(default_factory=set)
    signed: bytes = b""
    servers: object = None

    def describe(self):
        return ", ".join(self.labels)


class Servers:
    """Where the case's mirrors live: the ports of the plain and the TLS
    listener, and one that refuses connections."""

    def __init__(self, plain, tls, refused):
        self.ports = {"http": plain, "https": tls}
        self.refused = refused

    def url(self, scheme, path, credentials=None):
        user = f"{credentials}@" if credentials else ""
        return f"{scheme}://{user}127.0.0.1:{self.ports[scheme]}{path}"


# Drawing a case ------------------------------------------------------------------

class Draw:
    def __init__(self, seed, index, pool, servers):
        self.rnd = random.Random(f"{seed}:{index}")
        self.case = Case(seed=f"{seed}:{index}")
        self.pool, self.servers = pool, servers
        self.prefix = f"/s{seed}c{index}"

    def label(self, text):
        self.case.labels.append(text)

    def chance(self, p):
        return self.rnd.random() < p

    def pick(self, weights):
        names = list(weights)
        return self.rnd.choices(names, [weights[name] for name in names])[0]


def draw_case(seed, index, pool, servers):
    d = Draw(seed, index, pool, servers)
    case = d.case
    case.servers = servers
    case.base = d.pick(POOL_WEIGHTS)
    d.label(f"manifest {case.base}")
    entry = pool[case.base]
    case.signed = entry.signed

    trusted = d.rnd.sample(KEY_NAMES, d.rnd.randint(1, 4))
    case.threshold = d.rnd.randint(1, len(trusted))
    case.pubkeys = list(trusted)
    if d.chance(0.1):
        case.pubkeys.append(d.rnd.choice(trusted))
        d.label("a key listed twice")
    if d.chance(0.1):
        case.pubkeys.insert(d.rnd.randint(0, len(case.pubkeys)), IDENTITY)
        d.label("the identity point listed")
    d.label(f"{len(set(trusted))} keys, {case.threshold} required")

    body = signature_area(d, entry, trusted)
    body = mutate_body(d, body, entry)

    count = 2 if d.chance(0.3) else 1
    schemes = [("https" if d.chance(0.4) else "http") for _ in range(count)]
    for m, scheme in enumerate(schemes):
        base_path = f"{d.prefix}m{m}"
        case.mirrors.append((scheme, base_path))
        d.label(f"mirror {m + 1} over {scheme}")
        mirror_body = body if m == 0 or d.chance(0.5) else mutate_body(d, signature_area(d, entry, trusted), entry)
        draw_mirror(d, scheme, f"{base_path}/{MANIFEST}", mirror_body, m)
    if any(route_scheme == "https" for route_scheme, _ in case.routes):
        case.tls_variant = d.rnd.choice([None, "openssl"])
        d.label(f"TLS on {case.tls_variant or 'mbedtls'}")
    # drawn last, so that the draws before stay those of older runs
    case.credentials = [CREDENTIALS if d.chance(0.1) else None for _ in case.mirrors]
    if any(case.credentials):
        d.label("credentials in a mirror URL")
    return case


def signature_area(d, entry, trusted):
    """The manifest body: the signed part, the separator and a drawn list of
    signature lines."""
    signatures = entry.signatures
    lines = []
    signers = d.rnd.sample(KEY_NAMES + [IDENTITY], d.rnd.randint(0, 6))
    # most cases carry enough of the trusted signatures
    if d.chance(0.7):
        signers = list(dict.fromkeys(d.rnd.sample(trusted, len(trusted)) + signers))
    for name in signers:
        lines.append(signatures[name])
    extra = d.rnd.choice([0, 0, 0, 1, 2, 3])
    kinds = []
    for _ in range(extra):
        kind = d.rnd.choice(["duplicate", "flipped", "upper case", "127 digits", "129 digits", "CR",
                             "leading blank", "garbage", "empty", "separator again", "header line"])
        kinds.append(kind)
        some = signatures[d.rnd.choice(KEY_NAMES)]
        line = {
            "duplicate": lambda: d.rnd.choice(lines) if lines else some,
            "flipped": lambda: _flip_digit(d, some),
            "upper case": lambda: some.upper(),
            "127 digits": lambda: some[:127],
            "129 digits": lambda: some + b"0",
            "CR": lambda: some + b"\r",
            "leading blank": lambda: b" " + some,
            "garbage": lambda: bytes(d.rnd.randrange(1, 256) for _ in range(d.rnd.randint(1, 200))).replace(
                b"\n", b"."),
            "empty": lambda: b"",
            "separator again": lambda: b"---",
            "header line": lambda: b"FORMAT=1",
        }[kind]()
        lines.insert(d.rnd.randint(0, len(lines)), line)
    if d.chance(0.03):
        kinds.append("65 signature lines")
        lines += [signatures[d.rnd.choice(KEY_NAMES)]] * (model.SIGNATURE_LINE_LIMIT + 1 - len(lines))
    elif d.chance(0.03):
        kinds.append("64 signature lines")
        lines += [b"0" * 128] * max(0, model.SIGNATURE_LINE_LIMIT - len(lines))
    d.label(f"signed by {'+'.join(signers) or 'nobody'}" + (f" with {', '.join(kinds)}" if kinds else ""))
    return entry.signed + b"---\n" + b"".join(line + b"\n" for line in lines)


def _flip_digit(d, signature):
    i = d.rnd.randrange(len(signature))
    digits = b"0123456789abcdef"
    other = digits[(digits.index(signature[i]) + d.rnd.randint(1, 15)) % 16]
    return signature[:i] + bytes([other]) + signature[i + 1:]


def mutate_body(d, body, entry):
    if not d.chance(0.3):
        return body
    signed_end = len(entry.signed)
    kind = d.rnd.choice(["flip in signed part", "NUL in signed part", "NUL in signature area",
                         "CRLF", "no final newline", "cut", "bytes after", "swap lines",
                         "duplicate DATE", "separator with CR"])
    d.label(kind)
    if kind == "flip in signed part" and signed_end:
        i = d.rnd.randrange(signed_end)
        new = (body[i] ^ d.rnd.randint(1, 255)) or 1
        return body[:i] + bytes([new]) + body[i + 1:]
    if kind == "NUL in signed part" and signed_end:
        i = d.rnd.randrange(signed_end)
        return body[:i] + b"\0" + body[i + 1:]
    if kind == "NUL in signature area" and len(body) > signed_end + 4:
        i = d.rnd.randrange(signed_end + 4, len(body))
        return body[:i] + b"\0" + body[i + (0 if d.chance(0.5) else 1):]
    if kind == "CRLF":
        return body.replace(b"\n", b"\r\n")
    if kind == "no final newline":
        return body.rstrip(b"\n")
    if kind == "cut":
        return body[:d.rnd.randrange(len(body) + 1)]
    if kind == "bytes after":
        return body + bytes(d.rnd.randrange(1, 256) for _ in range(d.rnd.randint(1, 300)))
    if kind == "swap lines":
        lines = body.split(b"\n")
        if len(lines) > 3:
            i, j = d.rnd.sample(range(len(lines) - 1), 2)
            lines[i], lines[j] = lines[j], lines[i]
        return b"\n".join(lines)
    if kind == "duplicate DATE":
        return b"DATE=" + stamp(0) + b"\n" + body
    if kind == "separator with CR":
        return body.replace(b"\n---\n", b"\n---\r\n", 1) if signed_end else b"---\r" + body[3:]
    return body


# The response of one mirror --------------------------------------------------------

REDIRECTS = {301: 3, 302: 3, 307: 2, 303: 1, 308: 1}


def draw_mirror(d, scheme, path, body, m):
    """Routes for the mirror's manifest PATH: maybe some redirects, then the
    response that carries BODY."""
    hops = 0
    if d.chance(0.25):
        hops = d.rnd.choice([1, 1, 2, 3])
    current_scheme, current = scheme, path
    for hop in range(hops):
        status = d.pick(REDIRECTS)
        kind = d.rnd.choice(["relative", "absolute path", "same server", "other scheme", "loop",
                             "refused port", "unknown scheme", "no location"])
        target_scheme, target = current_scheme, f"{d.prefix}m{m}r{hop}"
        if kind == "relative":
            location = f"r{hop}"
            target = current.split("?")[0].split("#")[0].rstrip("/") + f"/r{hop}"
        elif kind == "absolute path":
            location = target
        elif kind == "same server":
            location = d.servers.url(current_scheme, target)
        elif kind == "other scheme":
            target_scheme = "https" if current_scheme == "http" else "http"
            location = d.servers.url(target_scheme, target)
        elif kind == "loop":
            location = current
        elif kind == "refused port":
            location = f"http://127.0.0.1:{d.servers.refused}{target}"
        elif kind == "unknown scheme":
            location = f"ftp://127.0.0.1{target}"
        else:
            location = None
        d.label(f"{status} redirect ({kind})")
        head = [f"HTTP/1.1 {status} Moved".encode()]
        if location is not None:
            head.append(b"Location: " + location.encode())
        head += [b"Content-Length: 0", b"Connection: close"]
        d.case.routes[(current_scheme, current)] = Route([(b"\r\n".join(head) + b"\r\n\r\n", 0)], "close")
        if kind in ("loop", "refused port", "unknown scheme", "no location"):
            return
        current_scheme, current = target_scheme, target
    d.case.routes[(current_scheme, current)] = response(d, body)


STATUS_LINES = {
    b"HTTP/1.1 200 OK": 40, b"HTTP/1.0 200 Fine": 3, b"HTTP/1.1 200": 3, b"SPDY/9 200 OK": 1,
    b"HTTP/1.1 0200 OK": 1, b"HTTP/1.1 +200 OK": 1, b"HTTP/1.1 200\r": 1, b"\r\nHTTP/1.1 200 OK": 1,
    b"HTTP/1.1  200 OK": 1, b"HTTP/1.1 200OK": 1, b"HTTP/1.1": 1, b"": 1,
    b"HTTP/1.1 404 Not Found": 2, b"HTTP/1.1 500 Oops": 1, b"HTTP/1.1 204 Empty": 1,
    b"HTTP/1.1 304 Same": 1, b"HTTP/1.1 100 Continue": 1, b"HTTP/1.1 401 Who": 1,
    b"HTTP/1.1 99 Low": 1, b"HTTP/1.1 600 High": 1, b"HTTP/1.1 1200 Far": 1, b"HTTP/1.1 1224 Flag": 1,
    b"HTTP/1.1 2048 Signal": 1, b"HTTP/1.1 2063 Terminate": 1, b"HTTP/1.1 -200 Negative": 1, b"HTTP/1.1 4294967496 Wraps": 1,
    b"HTTP/1.1 99999999999999999999999 Huge": 1,
}

FRAMINGS = {"length": 30, "no length": 3, "chunked": 10, "short length": 2, "long length": 2,
            "odd length text": 3, "two lengths": 2, "chunked and length": 2, "other encoding": 1}


def response(d, body):
    status = d.pick(STATUS_LINES)
    if status != b"HTTP/1.1 200 OK":
        d.label(f"status line {status!r}")
    framing = d.pick(FRAMINGS)
    d.label(f"framing: {framing}")
    headers, framed = frame(d, framing, body)
    headers = extra_headers(d) + headers
    if d.chance(0.8):
        headers.append(b"Connection: close")
    d.rnd.shuffle(headers)
    ending = b"\n" if d.chance(0.05) else b"\r\n"
    head = ending.join([status] + headers) + ending + ending
    stream = head + framed
    if d.chance(0.05):
        stream += bytes(d.rnd.randrange(256) for _ in range(d.rnd.randint(1, 500)))
        d.label("bytes after the response")
    end = d.pick({"close": 70, "no_notify": 10, "reset": 10, "hold": 3})
    if d.chance(0.12):
        cut = d.rnd.randrange(len(stream))
        stream = stream[:cut]
        end = d.pick({"close": 5, "no_notify": 2, "reset": 2, "hold": 1})
        d.label(f"cut at byte {cut} of the response")
    d.label(f"ends by {end}")
    if stream[:1] in (b"\r", b"\n"):
        # how a leading empty line is read depends on the reads (read_head)
        return Route([(stream, 0)], end)
    return Route(split(d, stream), end)


def frame(d, framing, body):
    """(headers, bytes) of BODY as FRAMING says."""
    n = len(body)
    if framing == "length":
        return [b"Content-Length: %d" % n], body
    if framing == "no length":
        return [], body
    if framing == "short length":
        return [b"Content-Length: %d" % max(0, n - d.rnd.randint(1, 100))], body
    if framing == "long length":
        return [b"Content-Length: %d" % (n + d.rnd.randint(1, 100))], body
    if framing == "odd length text":
        text = d.rnd.choice([b"+%d" % n, b"%d " % n, b"%dabc" % n, b"0x%x" % n, b"-1", b"-0",
                             b"99999999999999999999", b"abc", b"", b"%d\r" % n, b"0%d" % n,
                             b"%d" % (n + 2 ** 32)])
        return [b"Content-Length: " + text], body
    if framing == "two lengths":
        wrong = b"%d" % (n + d.rnd.randint(-50, 50))
        pair = [b"Content-Length: %d" % n, b"content-length: " + wrong]
        d.rnd.shuffle(pair)
        return pair, body
    if framing == "other encoding":
        return [b"Transfer-Encoding: " + d.rnd.choice([b"identity", b"gzip", b"chunky"]),
                b"Content-Length: %d" % n], body
    chunks = chunked(d, body)
    headers = [b"Transfer-Encoding: " + d.rnd.choice([b"chunked", b"chunked", b"gzip, chunked", b"xchunkedx"])]
    if framing == "chunked and length":
        headers.append(b"Content-Length: %d" % (n if d.chance(0.5) else n + d.rnd.randint(1, 9)))
    return headers, chunks


def chunked(d, body):
    out, pos = [], 0
    fault = d.pick({"none": 10, "no CRLF after data": 1, "LF after data": 1, "size in upper case": 1,
                    "size with extension": 1, "not a size": 1, "no last chunk": 1, "size too large": 1,
                    "negative size": 1, "trailer": 1})
    if fault != "none":
        d.label(f"chunks: {fault}")
    faulty = d.rnd.randrange(max(1, len(body) // 500 + 1))
    index = 0
    while pos < len(body):
        size = min(len(body) - pos, d.rnd.choice([1, 7, 100, 1000, 4000, 20000]))
        data = body[pos:pos + size]
        pos += size
        line, after = b"%x" % size, b"\r\n"
        if index == faulty:
            if fault == "no CRLF after data":
                after = b""
            elif fault == "LF after data":
                after = b"\n"
            elif fault == "size in upper case":
                line = b"%X" % size
            elif fault == "size with extension":
                line = b"%x;name=value" % size
            elif fault == "not a size":
                line = b"zz"
            elif fault == "size too large":
                line = b"%x" % (size + d.rnd.randint(1, 5000))
            elif fault == "negative size":
                line = b"-%x" % size
        out.append(line + b"\r\n" + data + after)
        index += 1
    if fault != "no last chunk":
        out.append(b"0\r\nX-Trailer: 1\r\n\r\n" if fault == "trailer" else b"0\r\n\r\n")
    return b"".join(out)


def extra_headers(d):
    headers = []
    for _ in range(d.rnd.choice([0, 0, 1, 1, 2, 4])):
        kind = d.pick({"ordinary": 8, "padding": 6, "junk bytes": 4, "no colon": 2, "continued": 2,
                       "NUL": 1, "empty name": 2})
        if kind == "padding":
            # whole lines of every size around the client's 4 KiB buffer
            size = d.rnd.choice([d.rnd.randint(4080, 4100), d.rnd.randint(2040, 2056),
                                 d.rnd.randint(2040, 2056), d.rnd.randint(1, 8000)])
            line = (b"X-Padding: " + b"p" * size)[:max(size - 2, 12)]
            d.label(f"header line of {len(line) + 2} bytes")
        elif kind == "ordinary":
            line = d.rnd.choice([b"Server: soak", b"Content-Type: text/plain", b"X-A: b", b"Date: today"])
        elif kind == "junk bytes":
            line = b"X-Junk: " + bytes(d.rnd.choice([13, 128, 200, 255, 65, 9]) for _ in range(d.rnd.randint(1, 60)))
            d.label("header with CR and high bytes")
        elif kind == "no colon":
            line = b"this line has no colon"
        elif kind == "continued":
            line = b"X-Long: first\r\n\tsecond"
            d.label("continued header line")
        elif kind == "NUL":
            line = b"X-Nul: a\0b"
            d.label("NUL in a header")
        else:
            line = b": no name"
        headers.append(line)
    return headers


def split(d, stream):
    """The stream in writes: one, or many small ones, with a few pauses."""
    if not stream or d.chance(0.5):
        return [(stream, 0)]
    pieces, pos = [], 0
    small = d.rnd.choice([1, 3, 16, 100, 1500])
    pauses = d.rnd.randint(0, 2)
    limit = d.rnd.choice([20, 60])
    while pos < len(stream):
        size = small if len(pieces) < limit else max(small, (len(stream) - pos) // 4 + 1)
        pieces.append([stream[pos:pos + size], 0])
        pos += size
    for _ in range(pauses):
        d.rnd.choice(pieces)[1] = d.rnd.choice([0.002, 0.005, 0.02])
    d.label(f"{len(pieces)} writes of {small}+ bytes, {pauses} pauses")
    return [tuple(piece) for piece in pieces]


# What the tool may answer ----------------------------------------------------------------

def attempt_results(case, scheme, path, trust, routes, hops=0):
    """The results one mirror attempt may give. An attempt that only the
    time-out ends is noted in the case."""
    route = routes.get((scheme, path))
    if route is None:
        return {NO_MANIFEST}
    response = model.read_head(route.stream(), route.end == "hold", len(route.pieces) == 1)
    results = _response_results(case, scheme, path, trust, routes, hops, route, response)
    if route.end == "reset":
        # an RST may reach the client's kernel before the client has read
        # the last bytes, and those are then lost: the stream is cut short
        # anywhere, and the client sees a connection that ended there
        results = results | {NO_MANIFEST}
        if response.status == 200:
            body = model.body_cut_short(response)
            if body is not None:
                results = results | model.prefix_verdicts(body, trust)
    return results


def _response_results(case, scheme, path, trust, routes, hops, route, response):
    if response.hangs:
        case.waits = True
        return {NO_MANIFEST}
    status = response.status
    if status in (301, 302, 307) and hops < model.MAX_REDIRECTS:
        location = response.header(b"location")
        if location is not None:
            target = follow(case, scheme, path, location)
            if target is None:
                return {NO_MANIFEST}
            if target != "not followed":
                return attempt_results(case, target[0], target[1], trust, routes, hops + 1)
    if status != 200:
        return {NO_MANIFEST}
    read = model.read_body(response)
    if read is None:
        case.waits = True
        return {NO_MANIFEST}
    body, ending = read
    if ending == model.CUT:
        return {NO_MANIFEST}
    expected = model.product_content_length(response.header(b"content-length"))
    if expected >= 0 and len(body) != expected:
        return {NO_MANIFEST}
    verdicts = model.body_verdicts(body, trust)
    if ending == model.BY_CLOSE and scheme == "https" and route.end == "no_notify":
        # the connection's end is the body's only end, and it came as an
        # error: the client may report the error instead
        verdicts = verdicts | {NO_MANIFEST}
    return verdicts


def follow(case, scheme, path, location):
    """(scheme, path) a redirect leads to, "not followed" when the client
    does not take it, None when it fails."""
    text = location.decode("latin-1")
    if "://" in text:
        prefix, _, rest = text.partition("://")
        if prefix not in ("http", "https"):
            return "not followed"
        hostport, slash, rest_path = rest.partition("/")
        port = hostport.rpartition(":")[2]
        for name, number in case.servers.ports.items():
            if port == str(number) and name == prefix:
                return name, "/" + rest_path
        return None
    if text.startswith("/"):
        return scheme, text
    base = path.split("?")[0].split("#")[0]
    return scheme, base + ("" if base.endswith("/") else "/") + text


def clock_speed(case):
    return TIME_OUT_CLOCK_SPEED if case.waits and case.expected == {NO_MANIFEST} else CLOCK_SPEED


def allowed_results(case, pool, now, uptime):
    """The exit codes the run of CASE may give, its manifests signed as in
    POOL, at time NOW and system uptime UPTIME."""
    entry = pool[case.base]
    trusted = set(case.pubkeys) - {IDENTITY}
    return run_results(case, model.Trust(entry.valid, trusted, case.threshold, now, uptime))


def run_results(case, trust):
    """The exit codes the run may give: the first mirror's 0 or 3 ends it,
    its 2 moves on to the next."""
    possible = {NO_MANIFEST}
    for scheme, base in reversed(case.mirrors):
        here = attempt_results(case, scheme, f"{base}/{MANIFEST}", trust, case.routes)
        possible = (here - {NO_MANIFEST}) | (possible if NO_MANIFEST in here else set())
    return possible
