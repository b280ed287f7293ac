/*
 * Each pass picks a position among the untried entries, maps it to an array index, and either
 * returns that mirror's result or nulls its slot and goes on.
 */
#include "cli/mirror_order.h"

#include <cstdio>
#include <cstdlib>

#include "manifest/check_mirror.h"
#include "util/results.h"

namespace {

// The entry that is the K-th (from 0) among those not tried yet.
size_t untried_entry(const fetch_settings *settings, size_t k)
{
	// With {null, A, B} and k = 1, the null costs nothing, A uses up k and the result is 2. k must
	// be below the number of non-null entries, or the scan leaves the array.
	size_t i = 0;
	while (!settings->mirrors[i] || k-- > 0)
		i++;
	return i;
}

} // namespace

int try_mirrors(fetch_settings *settings, bool in_given_order)
{
	for (size_t remaining = settings->mirror_count; remaining > 0; remaining--) {
		const size_t k = in_given_order ? 0 : static_cast<unsigned long>(random()) % remaining;
		const size_t i = untried_entry(settings, k);
		const int result = check_mirror(settings->mirrors[i], settings);
		if (result != RESULT_NO_MANIFEST) {
			uloop_done();
			return result;
		}
		settings->mirrors[i] = nullptr;
	}
	uloop_done();
	fputs("vantrel-fetch: no manifest found on any mirror\n", stderr);
	return RESULT_NO_MANIFEST;
}
