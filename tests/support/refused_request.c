/* Preloaded (LD_PRELOAD) into a test to make libuclient refuse a request
 * after the client has connected. The router's libuclient refuses one only
 * where a first request never is (a request already sent, credentials it
 * cannot send in answer to a 401), so without this a download's way out of
 * a refused set-up, with a live connection to release, is never taken.
 *
 * While VANTREL_TEST_REFUSE_REQUEST is set, uclient_request sends nothing
 * and returns -1; otherwise it is the library's own. The count of refusals
 * lets a test tell that this double is in place at all.
 *
 * Only the pointer is passed on, so the wrapper needs none of the library's
 * types and works alike for 32-bit and sanitized builds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

struct uclient;

unsigned long vantrel_test_refused_requests;

int uclient_request(struct uclient *cl)
{
	static int (*library)(struct uclient *);

	if (getenv("VANTREL_TEST_REFUSE_REQUEST")) {
		vantrel_test_refused_requests++;
		return -1;
	}
	if (!library) {
		library = (int (*)(struct uclient *))dlsym(RTLD_NEXT, "uclient_request");
		if (!library)
			abort();
	}
	return library(cl);
}
