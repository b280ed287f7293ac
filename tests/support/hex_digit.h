// The value of one hexadecimal digit, written out plainly as a reference
// for the code under test: -1 for anything that is not a digit.
#pragma once

inline int reference_hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}
