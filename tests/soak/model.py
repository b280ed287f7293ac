"""What the tool must answer for what a mirror sent: a model of the router's
libraries as they read a response (libuclient over libubox's ustream, read
from their pinned sources) and of the tool's own rules for a body.

The verdicts are sets of the results a run may give (0 verified, 2 no
manifest, 3 rejected). A set of more than one result is used only where the
outcome hangs on how the bytes were cut into reads or on when an RST
arrives; the generator places its faults so that even then 0 is allowed
only when it is right."""

import re

VERIFIED, NO_MANIFEST, REJECTED = 0, 2, 3

# libubox gives a client connection one read buffer of 4096 bytes: a response
# header line must fit in it with the byte after its newline, which the
# client looks at for a continuation line.
READ_BUFFER = 4096
LINE_LIMIT = 2048
SIGNED_PART_LIMIT = 256 * 1024
SIGNATURE_LINE_LIMIT = 64
MAX_REDIRECTS = 10
CLOCK_GRACE_UPTIME = 600.0
C_SPACE = b" \t\n\v\f\r"
HEX = set(b"0123456789abcdefABCDEF")
DIGIT_VALUES = {ord(c): int(c, 16) for c in "0123456789abcdefABCDEF"}


# The C library's conversions, as the libraries call them -----------------------

def strtoul(text, base):
    """(value as an unsigned long of 64 bits, characters consumed) of C's
    strtoul on TEXT (bytes without NUL)."""
    i = 0
    while i < len(text) and text[i] in C_SPACE:
        i += 1
    negative = False
    if i < len(text) and text[i] in b"+-":
        negative = text[i] == ord("-")
        i += 1
    if base == 16 and text[i:i + 2].lower() == b"0x" and i + 2 < len(text) and text[i + 2] in HEX:
        i += 2
    start, value = i, 0
    while i < len(text) and DIGIT_VALUES.get(text[i], base) < base:
        value = value * base + DIGIT_VALUES[text[i]]
        i += 1
    if i == start:
        return 0, 0
    if value >= 1 << 64:
        return (1 << 64) - 1, i
    return ((1 << 64) - value if negative and value else value) % (1 << 64), i


def as_long(value):
    return value - (1 << 64) if value >= 1 << 63 else value


def as_int(value):
    value %= 1 << 32
    return value - (1 << 32) if value >= 1 << 31 else value


def product_content_length(text):
    """The tool's reading of content-length: a plain decimal number of at
    most 2^31 - 1 with nothing after it, else none (-1)."""
    if text is None:
        return -1
    if text == b"":
        # strtoull converts nothing and its end rests on the terminator
        return 0
    value, used = strtoul(text, 10)
    if used == 0 or used != len(text) or value > 2 ** 31 - 1:
        return -1
    return value


# Timestamps, for the values the generator writes --------------------------------

TIMESTAMP = re.compile(rb"\s*(\d{1,4})-(\d{1,2})-(\d{1,2})\s*(\d{1,2}):(\d{1,2}):(\d{1,2})([+-])(\d{1,2}):(\d{1,2})")


def parse_timestamp(text):
    """Seconds since the epoch, or None, for the timestamp shapes the
    generator writes (canonical ones, with text after them, and clearly
    unreadable ones)."""
    match = TIMESTAMP.match(text)
    if not match:
        return None
    year, month, day, hour, minute, second = (int(g) for g in match.groups()[:6])
    offset = int(match.group(8)) * 3600 + int(match.group(9)) * 60
    if match.group(7) == b"-":
        offset = -offset
    a = 1 if month <= 2 else 0
    y, m = year - a, month + 12 * a - 3
    days = (153 * m + 2) // 5 + day + 365 * y + y // 4 - y // 100 + y // 400 - 719469
    return days * 86400 + hour * 3600 + minute * 60 + second - offset


# The body: the tool's lines, signatures and header rules ------------------------------

class Trust:
    """What a case trusts: VALID maps (signed part, signature line in lower
    case) to the key that made it; TRUSTED is the set of trusted keys;
    THRESHOLD the signatures required."""

    def __init__(self, valid, trusted, threshold, now, uptime):
        self.valid, self.trusted, self.threshold = valid, trusted, threshold
        self.now, self.uptime = now, uptime

    def signer(self, signed, line):
        if len(line) != 128 or not set(line) <= HEX:
            return None
        key = self.valid.get((signed, line.lower()))
        return key if key in self.trusted else None


def split_lines(body):
    """The lines the tool feeds, the unterminated last one included."""
    lines = body.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def header_verdict(signed_lines, count, trust):
    if count < trust.threshold:
        return REJECTED
    format_line = next((line for line in signed_lines if line.startswith(b"FORMAT=")), None)
    if format_line != b"FORMAT=1":
        return REJECTED
    date = expires = None
    for line in signed_lines:
        if date is None and line.startswith(b"DATE="):
            date = parse_timestamp(line[5:])
        elif expires is None and line.startswith(b"EXPIRES="):
            expires = parse_timestamp(line[8:])
    if date is None or expires is None or date >= expires:
        return REJECTED
    if trust.now < date:
        return VERIFIED if trust.uptime >= CLOCK_GRACE_UPTIME else NO_MANIFEST
    return REJECTED if expires < trust.now else VERIFIED


def _signed_part(lines):
    """(signed lines, signed text, index of the first signature line) of
    LINES as the tool reads them, or None when no separator comes before a
    line breaks a limit."""
    signed_lines, stored = [], 0
    for index, line in enumerate(lines):
        if len(line) >= LINE_LIMIT:
            return None
        if line == b"---":
            return signed_lines, b"".join(line + b"\n" for line in signed_lines), index + 1
        if stored + len(line) + 2 > SIGNED_PART_LIMIT:
            return None
        stored += len(line) + 1
        signed_lines.append(line)
    return None


def _verdict(signed_lines, signed, signature_lines, trust):
    if len(signature_lines) > SIGNATURE_LINE_LIMIT or any(len(line) >= LINE_LIMIT for line in signature_lines):
        return NO_MANIFEST
    signers = {trust.signer(signed, line) for line in signature_lines} - {None}
    return header_verdict(signed_lines, len(signers), trust)


def body_verdicts(body, trust):
    """The results a complete body may give."""
    nul = body.find(b"\0")
    if nul >= 0:
        return _verdicts_with_nul(body, nul, trust)
    lines = split_lines(body)
    head = _signed_part(lines)
    if head is None:
        return {NO_MANIFEST}
    signed_lines, signed, first = head
    return {_verdict(signed_lines, signed, lines[first:], trust)}


def prefix_verdicts(body, trust):
    """The results that any prefix of BODY may give, taken for a complete
    body. Before the separator every prefix gives 2, or also 3 with a NUL
    among its bytes. After it, a longer prefix gains a signer only where a
    line's first 128 bytes end, and otherwise can only pass a limit, which
    gives 2: so the prefixes read are the one that ends with the separator,
    those that end 128 bytes into a line, and the whole body."""
    verdicts = {NO_MANIFEST}
    nul = body.find(b"\0")
    lines = split_lines(body)
    head = _signed_part(lines)
    if head is None:
        return verdicts | (body_verdicts(body[:nul + 1], trust) if nul >= 0 else set())
    signed_lines, signed, first = head
    separator_end = sum(len(line) + 1 for line in lines[:first]) - 1
    start = separator_end + 1
    cuts = {min(start, len(body)), len(body)}
    while start < len(body):
        cuts.add(start + 128)
        newline = body.find(b"\n", start)
        if newline < 0:
            break
        start = newline + 1
    for cut in sorted(c for c in cuts if c <= len(body)):
        if 0 <= nul < cut:
            verdicts |= body_verdicts(body[:cut], trust)
        else:
            area = split_lines(body[separator_end + 1:cut])
            verdicts.add(_verdict(signed_lines, signed, area, trust))
    return verdicts


def _verdicts_with_nul(body, nul, trust):
    """A NUL byte drops the rest of the read that carries it, wherever that
    read ends. Before the separator it changes what was signed: never 0. After
    it the signed part is whole, and the count of valid signatures lies
    between that of the lines before the NUL's line and that of all lines."""
    area = body.find(b"\n---\n") + 5 if not body.startswith(b"---\n") else 4
    if area < 5 and not body.startswith(b"---\n") or nul < area:
        return {NO_MANIFEST, REJECTED}
    head = _signed_part(split_lines(body[:area]))
    if head is None:
        return {NO_MANIFEST}
    signed_lines, signed, _ = head
    lines = split_lines(body[area:].replace(b"\0", b""))
    before = split_lines(body[area:body.rfind(b"\n", area - 1, nul) + 1])
    fewest = len({trust.signer(signed, line) for line in before} - {None})
    most = len({trust.signer(signed, line) for line in lines} - {None})
    verdicts = {header_verdict(signed_lines, count, trust) for count in range(fewest, most + 1)}
    # lines joined across the dropped bytes may pass the line limits
    if len(lines) > SIGNATURE_LINE_LIMIT or any(len(line) * 2 >= LINE_LIMIT for line in lines):
        verdicts.add(NO_MANIFEST)
    return verdicts


# The response: libuclient's reading of the bytes ---------------------------------------

class Response:
    """What the client makes of one response's bytes (the whole stream the
    server sent, and whether the connection then stayed open)."""

    def __init__(self, stream, held):
        self.stream, self.held = stream, held
        self.status = None
        self.headers = []
        self.body_start = None
        self.hangs = False

    def header(self, name):
        """The first value of header NAME, the one blobmsg_parse finds."""
        return next((value for key, value in self.headers if key == name), None)


def read_head(stream, held, one_write):
    """Parses the status line and headers as libuclient does. An empty line
    before the status line stops the parsing until the next read brings
    bytes: a response sent in ONE_WRITE of no more than a read buffer then
    waits for the time-out (the generator sends such a response in one
    write, so that the reads do not depend on the timing)."""
    response = Response(stream, held)
    pos, status_seen = 0, False
    if stream[:1] == b"\n" or stream[:2] == b"\r\n":
        assert one_write
        if len(stream) <= READ_BUFFER:
            response.hangs = True
            return response
    while True:
        end = _header_line_end(stream, pos)
        if end is None:
            response.hangs = True
            return response
        content = _joined(stream[pos:end])
        pos = end
        if not status_seen:
            if not content:
                continue
            parts = content.split(b" ")
            if len(parts) < 2:
                response.status = 400
                return response
            value, used = strtoul(parts[1], 10)
            if used != len(parts[1]):
                response.status = 400
                return response
            response.status = as_int(value)
            status_seen = True
            continue
        if not content:
            response.body_start = pos
            return response
        name, colon, value = content.partition(b":")
        if colon:
            response.headers.append((name.lower(), value.lstrip(C_SPACE)))


def _joined(line):
    """The text of a header line and its continuation lines: each inner
    line break becomes blanks, the last one and a CR before it go."""
    line = line[:-1]
    if line.endswith(b"\r"):
        line = line[:-1]
    return line.replace(b"\r\n", b"  ").replace(b"\n", b" ")


def _header_line_end(stream, pos):
    """The position after the newline of the header line at POS, with its
    continuation lines, or None when the client never gets it: a NUL first,
    a line that does not fit the read buffer with one byte more, or a line
    whose next byte never comes."""
    start = pos
    while True:
        newline = stream.find(b"\n", pos)
        nul = stream.find(b"\0", start)
        if newline < 0 or (0 <= nul < newline):
            return None
        content_end = newline - 1 if newline > start and stream[newline - 1] == ord("\r") else newline
        if content_end == start:
            return newline + 1
        if newline + 1 - start >= READ_BUFFER or newline + 1 >= len(stream):
            return None
        if stream[newline + 1] in b" \t\v\f":
            pos = newline + 1
            continue
        return newline + 1


FRAMED, BY_CLOSE, CUT = "framed", "by close", "cut"


def _framing(response):
    """(chunked, content-length or -1) as the client reads them."""
    chunked = b"chunked" in (response.header(b"transfer-encoding") or b"")
    length_text = response.header(b"content-length")
    length = as_long(strtoul(length_text, 10)[0]) if length_text is not None else -1
    return chunked, length


def read_body(response):
    """(body, ending) of a 200 response as the client delivers it: FRAMED
    when the client saw the body end as its framing says, BY_CLOSE when it
    took the connection's end for the body's end, CUT when it reports the
    body incomplete; None for a read that never ends (the time-out ends it)."""
    stream, pos = response.stream, response.body_start
    chunked, length = _framing(response)
    if length == 0:
        return b"", FRAMED
    if chunked:
        return _read_chunked(stream, pos, length, response.held)
    if length > 0 and len(stream) - pos >= length:
        return stream[pos:pos + length], FRAMED
    return None if response.held else (stream[pos:], CUT)


def body_cut_short(response):
    """The longest body of a 200 response of which every prefix passes for
    whole when the stream is cut short and the connection ends there, as an
    RST that drops bytes the client has not read yet cuts it. libuclient
    ends a chunked body without a content-length at the connection's end,
    inside a chunk or after its data, as if it had seen the last chunk. None
    for every other framing, where a cut body is reported incomplete, and
    for a response whose head never ended."""
    chunked, length = _framing(response)
    if response.body_start is None or not chunked or length >= 0:
        return None
    return _decode_chunks(response.stream, response.body_start)[0]


def _decode_chunks(stream, pos):
    """(body, where the reading stopped, position) of chunks as the client
    reads them: a size line is what strtoul makes of it (so text that is no
    number ends the body), and the CRLF after a chunk's data may be missing."""
    body = b""
    while True:
        window = pos
        if stream[pos:pos + 2] == b"\r\n":
            pos += 2
        elif pos >= len(stream):
            return body, "between chunks", pos
        end = stream.find(b"\r\n", pos)
        nul = stream.find(b"\0", pos)
        if end < 0 or (0 <= nul < end) or end + 2 - window > READ_BUFFER:
            return body, "size line unfinished", pos
        size = as_long(strtoul(stream[pos:end], 16)[0])
        pos = end + 2
        if size == 0:
            return body, "last chunk", pos
        if size < 0:
            return body, "negative size", pos
        if len(stream) - pos < size:
            return body + stream[pos:], "inside a chunk", pos
        body += stream[pos:pos + size]
        pos += size


def _read_chunked(stream, pos, length, held):
    """A connection that ends between chunks or inside one ends the body,
    unless a content-length was also given."""
    body, stop, pos = _decode_chunks(stream, pos)
    if stop == "last chunk":
        return body, FRAMED
    if stop == "size line unfinished":
        # the client waits for the rest
        return None
    if stop == "negative size":
        # a negative size leaves the chunked reading for the length
        if length > 0 and len(stream) - pos >= length:
            return body + stream[pos:pos + length], FRAMED
        return None if held else (body + stream[pos:], CUT)
    if held:
        return None
    return body, BY_CLOSE if length < 0 else CUT
