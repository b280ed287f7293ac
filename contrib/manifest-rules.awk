# manifest-rules.awk: reads a vantrel.manifest the way vantrel-fetch reads
# it and prints one finding per line: a kind, a tab, a message. Used by
# sign-manifest and check-manifest, which decide what each kind means to
# them; the message names the line and says what routers do about it.
#
# Kinds, in the order routers test them (the signatures, which the scripts
# verify themselves, come between unsigned and format):
#   limit     beyond what routers read: they try the next mirror
#   unsigned  no "---" line: to routers no manifest at all
#   format    no FORMAT line, or the first is not exactly FORMAT=1: rejected
#   dates     DATE or EXPIRES missing or unreadable: rejected
#   order     EXPIRES not after DATE: rejected
#   future    DATE after NOW: the routers' clock rule
#   expired   EXPIRES before NOW: rejected
# and besides:
#   strict    a carriage return or a byte-order mark in the signed part:
#             routers take it as part of the line
#   warn      routers accept it, but not as it looks
#   note      what routers read from the header
#
# Environment: MANIFEST_NAME, the file name for the messages; NOW, the
# current time in seconds since the epoch; SIGNED and SIGNATURE_AREA, files
# that receive the signed part (every line with its newline: the bytes that
# are signed) and the lines after "---". Expects LC_ALL=C, so that lengths
# are bytes, and input without NUL bytes.

BEGIN {
	name = ENVIRON["MANIFEST_NAME"]
	now = ENVIRON["NOW"] + 0
	now_days = floor_div(now, 86400)
	now_seconds = now - now_days * 86400
	signed_path = ENVIRON["SIGNED"]
	area_path = ENVIRON["SIGNATURE_AREA"]
	printf "" > signed_path
	printf "" > area_path

	FORM = "YYYY-MM-DD hh:mm:ss+hh:mm"
	DATE_COMMAND = "date -u '+%Y-%m-%d %H:%M:%S+00:00'"
	BOM = "\357\273\277"
	TWO_32 = 4294967296
	d = "[0-9]"
	CANONICAL = "^" d d d d "-" d d "-" d d " " d d ":" d d ":" d d "[+-]" d d ":" d d "$"
	for (i = 1; i < 256; i++)
		byte_value[sprintf("%c", i)] = i
	split("31 28 31 30 31 30 31 31 30 31 30 31", month_days, " ")
}

function record(kind, message) {
	printf "%s\t%s\n", kind, message
}

function at(line) {
	return sprintf("line %d of '%s'", line, name)
}

# As vantrel-fetch shows bytes in its messages: outside printable ASCII as
# \xHH. This also keeps tabs out of the findings.
function shown(text,    out, i, c, v) {
	out = ""
	for (i = 1; i <= length(text); i++) {
		c = substr(text, i, 1)
		v = byte_value[c]
		out = out ((v < 32 || v > 126) ? sprintf("\\x%02x", v) : c)
	}
	return out
}

function is_signature(line) {
	return length(line) == 128 && line !~ /[^0-9a-fA-F]/
}

# The timestamp is read as vantrel-fetch reads it: sscanf with
# "%04u-%02u-%02u %02u:%02u:%02u%c%02u:%02u", all nine conversions needed,
# then its arithmetic, modulo 2^32 where that is unsigned. Each conversion
# skips white space, takes a sign and at least one digit within its width;
# a minus wraps the value; the blank in the format skips any white space;
# %c takes any one character. A successful read leaves the seconds since
# the epoch in parsed_days and parsed_seconds and the fields in field[].
# The routers' arithmetic is 64-bit: a year of -001 reads as 4294967295,
# whose seconds are beyond the 2^53 to which awk's numbers are exact, while
# its days are not. So a time is kept as whole days and the seconds, from 0
# to 86399, into the day after them, and compared as that pair.

function skip_white(text, i) {
	while (i <= length(text) && index(" \t\n\v\f\r", substr(text, i, 1)) > 0)
		i++
	return i
}

# One %Nu at I: the position after it, or 0 when it does not convert.
function scan_number(text, i, width, slot,    start, negative, digits, value, c) {
	i = skip_white(text, i)
	start = i
	negative = 0
	c = substr(text, i, 1)
	if (c == "+" || c == "-") {
		negative = c == "-"
		i++
	}
	digits = 0
	value = 0
	while (i - start < width && i <= length(text) && index("0123456789", c = substr(text, i, 1)) > 0) {
		value = value * 10 + c
		i++
		digits++
	}
	if (digits == 0)
		return 0
	field[slot] = negative && value ? TWO_32 - value : value
	return i
}

function scan_literal(text, i, literal) {
	return i > 0 && substr(text, i, 1) == literal ? i + 1 : 0
}

function parse_timestamp(text,    i, sign, offset, a, y, m, days, seconds, carry) {
	i = scan_number(text, 1, 4, "year")
	i = scan_literal(text, i, "-")
	if (i) i = scan_number(text, i, 2, "month")
	i = scan_literal(text, i, "-")
	if (i) i = scan_number(text, i, 2, "day")
	if (i) i = skip_white(text, i)
	if (i) i = scan_number(text, i, 2, "hour")
	i = scan_literal(text, i, ":")
	if (i) i = scan_number(text, i, 2, "minute")
	i = scan_literal(text, i, ":")
	if (i) i = scan_number(text, i, 2, "second")
	if (!i || i > length(text))
		return 0
	sign = substr(text, i, 1)
	i = scan_number(text, i + 1, 2, "offset_hours")
	i = scan_literal(text, i, ":")
	if (i) i = scan_number(text, i, 2, "offset_minutes")
	if (!i || (sign != "+" && sign != "-"))
		return 0

	offset = (field["offset_hours"] * 3600 + field["offset_minutes"] * 60) % TWO_32
	if (sign == "-")
		offset = -offset
	a = int(((14 - field["month"]) % TWO_32 + TWO_32) % TWO_32 / 12)
	y = field["year"] - a
	m = field["month"] + 12 * a - 3
	days = int((153 * m + 2) / 5) + field["day"] + 365 * y + int(y / 4) - int(y / 100) + int(y / 400) - 719469
	# the time of day less the offset lies within 2^33 of 0: exact
	seconds = (field["hour"] * 3600 + field["minute"] * 60 + field["second"]) % TWO_32 - offset
	carry = floor_div(seconds, 86400)
	parsed_days = days + carry
	parsed_seconds = seconds - carry * 86400
	return 1
}

function leap(year) {
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0
}

# Whether the fields of a timestamp just read lie in their usual ranges.
function in_ranges(    last) {
	if (field["month"] < 1 || field["month"] > 12)
		return 0
	last = month_days[field["month"]] + (field["month"] == 2 && leap(field["year"]))
	return field["day"] >= 1 && field["day"] <= last && field["hour"] <= 23 &&
		field["minute"] <= 59 && field["second"] <= 59 &&
		field["offset_hours"] <= 23 && field["offset_minutes"] <= 59
}

function floor_div(a, b,    q) {
	q = int(a / b)
	return q * b > a ? q - 1 : q
}

function earlier(days, seconds, other_days, other_seconds) {
	return days < other_days || (days == other_days && seconds < other_seconds)
}

# The seconds from the earlier of two times to the later, exactly, as text:
# the days times 864 and the hundreds of seconds are exact where the days
# times 86400 may not be.
function seconds_apart(days, seconds, other_days, other_seconds,    d, s, high) {
	if (earlier(days, seconds, other_days, other_seconds))
		return seconds_apart(other_days, other_seconds, days, seconds)
	d = days - other_days
	s = seconds - other_seconds
	if (s < 0) {
		s += 86400
		d--
	}
	high = d * 864 + int(s / 100)
	return high ? sprintf("%.0f%02d", high, s % 100) : sprintf("%d", s)
}

# A time (days since the epoch and seconds into the day) as a UTC time, for
# the messages.
function utc(days, seconds,    era, day_of_era, year_of_era, day_of_year, mp, day, month, year) {
	days += 719468
	era = floor_div(days, 146097)
	day_of_era = days - era * 146097
	year_of_era = int((day_of_era - int(day_of_era / 1460) + int(day_of_era / 36524) - int(day_of_era / 146096)) / 365)
	day_of_year = day_of_era - (365 * year_of_era + int(year_of_era / 4) - int(year_of_era / 100))
	mp = int((5 * day_of_year + 2) / 153)
	day = day_of_year - int((153 * mp + 2) / 5) + 1
	month = mp < 10 ? mp + 3 : mp - 9
	year = year_of_era + era * 400 + (month <= 2)
	return sprintf("%04.0f-%02d-%02d %02d:%02d:%02d UTC", year, month, day,
		int(seconds / 3600), int(seconds % 3600 / 60), seconds % 60)
}

# Only the first DATE (or EXPIRES) line whose value reads counts.
function take_time(kind, value) {
	if (kind in time_line) {
		record("warn", sprintf("%s: another %s line; routers use the one on line %d", at(NR), kind, time_line[kind]))
		return
	}
	if (!parse_timestamp(value)) {
		unreadable_count[kind]++
		if (!(kind in unreadable_line)) {
			unreadable_line[kind] = NR
			unreadable_value[kind] = value
		}
		return
	}
	time_line[kind] = NR
	time_days[kind] = parsed_days
	time_seconds[kind] = parsed_seconds
	if (value !~ CANONICAL)
		record("warn", sprintf("%s: %s=%s is not written as %s; routers read it as %s", at(NR), kind, shown(value), FORM, utc(parsed_days, parsed_seconds)))
	else if (!in_ranges())
		record("warn", sprintf("%s: %s=%s has fields out of their ranges; routers carry them over and read it as %s", at(NR), kind, value, utc(parsed_days, parsed_seconds)))
}

function report_time(kind,    d, s) {
	if (kind in time_line) {
		d = time_days[kind]
		s = time_seconds[kind]
		record("note", sprintf("%s on line %d: %s, %s seconds %s now", kind, time_line[kind], utc(d, s), seconds_apart(d, s, now_days, now_seconds), earlier(d, s, now_days, now_seconds) ? "before" : "after"))
		if (kind in unreadable_line)
			record("warn", sprintf("%s: routers cannot read %s=%s and use line %d instead", at(unreadable_line[kind]), kind, shown(unreadable_value[kind]), time_line[kind]))
		return
	}
	if (kind in unreadable_line)
		record("dates", sprintf("%s: vantrel-fetch cannot read %s=%s%s; write it as %s (%s prints the current time so)", at(unreadable_line[kind]), kind, shown(unreadable_value[kind]), unreadable_count[kind] > 1 ? sprintf(" (nor %d more %s lines)", unreadable_count[kind] - 1, kind) : "", FORM, DATE_COMMAND))
	else
		record("dates", sprintf("'%s' has no %s= line before '---'; write one as %s=%s (%s prints the current time so)", name, kind, kind, FORM, DATE_COMMAND))
}

length($0) > 2047 && !long_line {
	long_line = NR
	record("limit", sprintf("%s has %d characters, more than the 2047 vantrel-fetch reads", at(NR), length($0)))
}

separator_line {
	print > area_path
	if (!is_signature($0))
		record("warn", sprintf("%s is not a signature (128 hexadecimal digits); routers ignore it, warning \"garbage in signature area: %s\"", at(NR), shown($0)))
	next
}

$0 == "---" {
	separator_line = NR
	next
}

{
	print > signed_path
	signed_bytes += length($0) + 1
	if (index($0, "\r") && !cr_count++)
		cr_line = NR
	if (index($0, BOM) && !bom_count++)
		bom_line = NR

	if (substr($0, 1, 7) == "FORMAT=") {
		if (format_line)
			record("warn", sprintf("%s: another FORMAT line; routers go by the one on line %d", at(NR), format_line))
		else {
			format_line = NR
			format_value = substr($0, 8)
		}
	} else if (substr($0, 1, 5) == "DATE=")
		take_time("DATE", substr($0, 6))
	else if (substr($0, 1, 8) == "EXPIRES=")
		take_time("EXPIRES", substr($0, 9))
}

END {
	if (signed_bytes > 262143)
		record("limit", sprintf("'%s' has %d bytes before '---', more than the 262143 bytes vantrel-fetch reads", name, signed_bytes))
	if (!separator_line)
		record("unsigned", sprintf("'%s' has no '---' line; routers say it is not a manifest", name))

	if (cr_count)
		record("strict", sprintf("%s holds a carriage return%s: DOS line endings? Routers keep it as part of the line, so a header line does not read and the calling script receives it; convert the file, for instance with tr -d '\\r'", at(cr_line), cr_count > 1 ? sprintf(" (and so do %d more lines)", cr_count - 1) : ""))
	if (bom_count)
		record("strict", sprintf("%s holds a byte-order mark%s: routers take it as part of the line, so a header line there does not read and the calling script receives it; save the file without it", at(bom_line), bom_count > 1 ? sprintf(" (and so do %d more lines)", bom_count - 1) : ""))

	if (!format_line)
		record("format", sprintf("'%s' has no FORMAT= line before '---'; routers need FORMAT=1", name))
	else if (format_value != "1")
		record("format", sprintf("%s: the first FORMAT line reads FORMAT=%s; vantrel-fetch supports only FORMAT=1", at(format_line), shown(format_value)))
	else
		record("note", sprintf("FORMAT=1 on line %d", format_line))

	record("note", "now: " utc(now_days, now_seconds))
	report_time("DATE")
	report_time("EXPIRES")
	if (!("DATE" in time_line) || !("EXPIRES" in time_line))
		exit
	date_days = time_days["DATE"]
	date_seconds = time_seconds["DATE"]
	expires_days = time_days["EXPIRES"]
	expires_seconds = time_seconds["EXPIRES"]
	if (!earlier(date_days, date_seconds, expires_days, expires_seconds))
		record("order", sprintf("EXPIRES (line %d, %s) is not after DATE (line %d, %s)", time_line["EXPIRES"], utc(expires_days, expires_seconds), time_line["DATE"], utc(date_days, date_seconds)))
	else if (earlier(now_days, now_seconds, date_days, date_seconds))
		record("future", sprintf("DATE (line %d, %s) lies %s seconds in the future: routers take their clock for wrong, skip the mirror in their first 10 minutes of uptime and later accept the manifest without looking at EXPIRES", time_line["DATE"], utc(date_days, date_seconds), seconds_apart(date_days, date_seconds, now_days, now_seconds)))
	else if (earlier(expires_days, expires_seconds, now_days, now_seconds))
		record("expired", sprintf("EXPIRES (line %d, %s) has passed: routers reject the manifest as expired", time_line["EXPIRES"], utc(expires_days, expires_seconds)))
}
