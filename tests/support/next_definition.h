/* For the preloaded replacements of C library calls. A caller reaches the
 * symbol its C library's headers name, and with a 64-bit time_t on a 32-bit
 * C library that is not the plain name: glibc with _TIME_BITS=64 redirects
 * clock_gettime to __clock_gettime64, musl from 1.2 does the same, and they
 * differ elsewhere (__gettimeofday64 against __gettimeofday_time64). So a
 * replacement is defined under the header's own declaration, which gives
 * it the symbol callers built with the same flags reach, and it hands on to
 * the next definition of whatever symbol that turned out to be. Looking
 * the next one up by the plain name would hand a 64-bit timespec to the
 * 32-bit call.
 *
 * Include after the C library's headers. */
#ifndef NEXT_DEFINITION_H
#define NEXT_DEFINITION_H

#include <dlfcn.h>
#include <stdlib.h>

/* The headers redirect the time calls to 64-bit ones: glibc's own test,
 * musl's own switch (musl from 1.2.4 defines __USE_TIME_BITS64 wherever its
 * time_t has 64 bits, redirected or not). The plain names then remain for
 * callers built with a 32-bit time_t. */
#if (defined __GLIBC__ && defined __USE_TIME_BITS64) || (defined _REDIR_TIME64 && _REDIR_TIME64)
#define TIME_CALLS_REDIRECTED 1
#else
#define TIME_CALLS_REDIRECTED 0
#endif

/* The definition after this library's of the symbol that OWN, a function
 * of this library, was given. Every preload defining that symbol gives the
 * same name, whichever of them OWN resolves to. */
static inline void *next_definition(void *own)
{
	Dl_info info;
	void *next;
	if (!dladdr(own, &info) || !info.dli_sname || !(next = dlsym(RTLD_NEXT, info.dli_sname)))
		abort();
	return next;
}

#endif
