#include <cstdio>

#include "manifest/manifest_parser.h"

// Days from the civil date, counted from a year that begins in March so
// that a leap day is the last day of its year; 719469 moves the origin to
// 1970-01-01. No field is range-tested: the unsigned steps wrap modulo 2^32
// and a field beyond its usual range carries over into the next one (month
// 13 is January of the next year, day 0 the last day of the month before).
bool parse_timestamp(const char *text, int64_t *out)
{
	unsigned int year, month, day, hour, minute, second, offset_hours, offset_minutes;
	char sign;
	if (sscanf(text, "%04u-%02u-%02u %02u:%02u:%02u%c%02u:%02u", &year, &month, &day, &hour,
		   &minute, &second, &sign, &offset_hours, &offset_minutes) < 9)
		return false;

	auto offset = static_cast<int64_t>(uint32_t(offset_hours * 3600u + offset_minutes * 60u));
	if (sign == '-')
		offset = -offset;
	else if (sign != '+')
		return false;

	uint32_t a = (14u - month) / 12u;
	int64_t y = int64_t(year) - int64_t(a);
	int64_t m = int64_t(month) + 12 * int64_t(a) - 3;
	int64_t days = (153 * m + 2) / 5 + int64_t(day) + 365 * y + y / 4 - y / 100 + y / 400 - 719469;
	auto time_of_day = static_cast<int64_t>(uint32_t(hour * 3600u + minute * 60u + second));

	*out = days * 86400 + time_of_day - offset;
	return true;
}
