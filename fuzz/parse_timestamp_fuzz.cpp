// parse_timestamp against timegm. The first byte chooses how the input is
// read: as the text itself, or as the fields of a timestamp that is then
// written out in one of the spellings the conversion accepts (or spoiled
// in one way it must refuse). Wherever the fields lie in ranges on which
// the civil-date arithmetic and timegm agree, the results must be equal.
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "manifest/manifest_parser.h"

namespace {

struct timestamp_fields {
	unsigned year, month, day, hour, minute, second;
	char sign;
	unsigned offset_hours, offset_minutes;
};

// Month 0 to 14, and day, hour, minute and second up to 99, carry over in
// both computations alike; before 0000-03-01 the arithmetic leaves the
// proleptic calendar.
bool comparable(const timestamp_fields &f)
{
	return f.year <= 9999 && f.month <= 14 && f.day <= 99 && f.hour <= 99 && f.minute <= 99 &&
	       f.second <= 99 && f.offset_hours <= 99 && f.offset_minutes <= 99 &&
	       (f.year >= 1 || f.month >= 3);
}

// timegm can only be the oracle for years up to 9999 with a 64-bit time_t
// (the build asks for one on 32-bit glibc too).
static_assert(sizeof(time_t) * CHAR_BIT >= 64, "the timegm oracle needs a 64-bit time_t");

int64_t expected_seconds(const timestamp_fields &f)
{
	std::tm tm{};
	tm.tm_year = int(f.year) - 1900;
	tm.tm_mon = int(f.month) - 1;
	tm.tm_mday = int(f.day);
	tm.tm_hour = int(f.hour);
	tm.tm_min = int(f.minute);
	tm.tm_sec = int(f.second);
	const int64_t offset = int64_t(f.offset_hours) * 3600 + int64_t(f.offset_minutes) * 60;
	return int64_t(timegm(&tm)) - (f.sign == '-' ? -offset : offset);
}

// Calls parse_timestamp on a copy exactly as long as TEXT, so that a read
// past the terminator is caught; checks that a refusal writes nothing.
bool parse(const std::string &text, int64_t *out)
{
	std::vector<char> copy(text.begin(), text.end());
	copy.push_back('\0');
	const int64_t untouched = INT64_C(0x5a5a5a5a5a5a5a5a);
	int64_t value = untouched;
	const bool ok = parse_timestamp(copy.data(), &value);
	if (!ok)
		FUZZ_REQUIRE(value == untouched);
	*out = value;
	return ok;
}

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

// Reads "YYYY-MM-DD hh:mm:ss+hh:mm" in exactly that shape, or fails.
bool read_canonical(const std::string &text, timestamp_fields *f)
{
	static const char shape[] = "dddd-dd-dd dd:dd:ddsdd:dd";
	if (text.size() < sizeof shape - 1)
		return false;
	unsigned numbers[8] = {};
	int index = -1;
	bool in_number = false;
	size_t at = 0;
	for (const char *p = shape; *p; p++) {
		const char c = text[at++];
		if (*p == 'd') {
			if (!is_digit(c))
				return false;
			if (!in_number)
				index++;
			in_number = true;
			numbers[index] = numbers[index] * 10 + unsigned(c - '0');
			continue;
		}
		in_number = false;
		if (*p == 's') {
			if (c != '+' && c != '-')
				return false;
			f->sign = c;
		} else if (c != *p) {
			return false;
		}
	}
	f->year = numbers[0];
	f->month = numbers[1];
	f->day = numbers[2];
	f->hour = numbers[3];
	f->minute = numbers[4];
	f->second = numbers[5];
	f->offset_hours = numbers[6];
	f->offset_minutes = numbers[7];
	return true;
}

// The fuzz bytes, taken one at a time; zeros once they run out.
struct byte_source {
	const uint8_t *data;
	size_t size;
	size_t at = 0;

	unsigned next() { return at < size ? data[at++] : 0; }
	unsigned next_pair()
	{
		const unsigned high = next();
		return high << 8 | next();
	}
	std::string rest()
	{
		std::string text(reinterpret_cast<const char *>(data + at),
				 strnlen(reinterpret_cast<const char *>(data + at), size - at));
		at = size;
		return text;
	}
};

const char WHITE_SPACE[] = " \t\n\v\f\r";

// How one timestamp is written out: which numbers get white space before
// them, which white space, zero padding, and the run between day and hour.
struct spelling {
	unsigned spaced_numbers;
	unsigned white_space_choice;
	bool padded;
	unsigned day_hour_spaces;

	std::string white_space(unsigned i) const
	{
		return std::string(1, WHITE_SPACE[(white_space_choice + i) % 6]);
	}

	// A number as the conversion reads it: optional white space, then up
	// to WIDTH digits.
	std::string number(unsigned i, unsigned value, int width, bool force_padding = false) const
	{
		char digits[16];
		if (padded || force_padding)
			std::snprintf(digits, sizeof digits, "%0*u", width, value);
		else
			std::snprintf(digits, sizeof digits, "%u", value);
		return (spaced_numbers >> i & 1 ? white_space(i) : "") + digits;
	}
};

enum class spoil { none, sign_character, space_before_dash, offset_without_colon, count };

void check_written_fields(byte_source &bytes)
{
	timestamp_fields f;
	f.year = bytes.next_pair() % 10000;
	f.month = bytes.next() % 15;
	f.day = bytes.next() % 100;
	f.hour = bytes.next() % 100;
	f.minute = bytes.next() % 100;
	f.second = bytes.next() % 100;
	f.sign = bytes.next() & 1 ? '+' : '-';
	f.offset_hours = bytes.next() % 100;
	f.offset_minutes = bytes.next() % 100;
	const unsigned layout = bytes.next();
	const spelling how_written{bytes.next_pair(), bytes.next(), bool(layout & 1),
				   (layout >> 1) & 3};
	const auto how_spoiled = spoil((layout >> 3) % unsigned(spoil::count));
	const char wrong_sign = "Z T0:"[(layout >> 5) % 5];
	const std::string trailing = bytes.rest();

	const spelling &w = how_written;
	std::string text = w.number(0, f.year, 4);
	text += how_spoiled == spoil::space_before_dash ? " -" : "-";
	// with nothing between them, an unpadded day would take the hour's digits
	text += w.number(1, f.month, 2) + "-" + w.number(2, f.day, 2, w.day_hour_spaces == 0);
	for (unsigned i = 0; i < w.day_hour_spaces; i++)
		text += w.white_space(i);
	text += w.number(3, f.hour, 2) + ":" + w.number(4, f.minute, 2) + ":" + w.number(5, f.second, 2);
	text += how_spoiled == spoil::sign_character ? wrong_sign : f.sign;
	text += w.number(6, f.offset_hours, 2);
	if (how_spoiled != spoil::offset_without_colon)
		text += ":";
	// a digit right after unpadded minutes would be read as part of them
	text += w.number(7, f.offset_minutes, 2, !trailing.empty());
	text += trailing;

	int64_t value;
	const bool ok = parse(text, &value);
	if (how_spoiled != spoil::none) {
		FUZZ_REQUIRE(!ok);
		return;
	}
	FUZZ_REQUIRE(ok);
	if (comparable(f))
		FUZZ_REQUIRE(value == expected_seconds(f));
}

void check_text(byte_source &bytes)
{
	const std::string text = bytes.rest();
	int64_t value;
	const bool ok = parse(text, &value);
	timestamp_fields f;
	if (read_canonical(text, &f)) {
		FUZZ_REQUIRE(ok);
		if (comparable(f))
			FUZZ_REQUIRE(value == expected_seconds(f));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	byte_source bytes{data, size};
	if (bytes.next() & 1)
		check_written_fields(bytes);
	else
		check_text(bytes);
	return 0;
}
