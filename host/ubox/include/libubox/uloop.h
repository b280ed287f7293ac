/* Host stand-in for libubox's event loop: a poll(2) loop with file
 * descriptors and timeouts, enough to drive the uclient stand-in. */
#ifndef VANTREL_HOST_ULOOP_H
#define VANTREL_HOST_ULOOP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ULOOP_READ (1 << 0)
#define ULOOP_WRITE (1 << 1)

struct uloop_fd;
struct uloop_timeout;

typedef void (*uloop_fd_handler)(struct uloop_fd *u, unsigned int events);
typedef void (*uloop_timeout_handler)(struct uloop_timeout *t);

struct uloop_fd {
	uloop_fd_handler cb;
	int fd;
	bool eof;
	bool error;
	bool registered;
	uint8_t flags;
};

struct uloop_timeout {
	uloop_timeout_handler cb;
	bool pending;
	/* CLOCK_MONOTONIC deadline in milliseconds while pending */
	int64_t deadline_msecs;
};

/* Set to end the running loop; uloop_run_timeout clears it on entry. */
extern bool uloop_cancelled;

int uloop_init(void);
/* Runs until uloop_cancelled is set or TIMEOUT ms pass (-1: no limit).
 * Returns the number of the signal that ended it, else 0. */
int uloop_run_timeout(int timeout);
static inline int uloop_run(void) { return uloop_run_timeout(-1); }
static inline void uloop_end(void) { uloop_cancelled = true; }
void uloop_done(void);

int uloop_fd_add(struct uloop_fd *sock, unsigned int flags);
int uloop_fd_delete(struct uloop_fd *sock);

/* Arms TIMEOUT to fire once, MSECS from now; one already pending is moved,
 * not doubled. For tests, a positive decimal factor in the environment
 * variable VANTREL_HOST_ULOOP_TIMEOUT_SCALE multiplies every MSECS
 * ("0.01": five minutes pass in three seconds). */
int uloop_timeout_set(struct uloop_timeout *timeout, int msecs);
/* Returns -1 when TIMEOUT was not pending. */
int uloop_timeout_cancel(struct uloop_timeout *timeout);
/* The milliseconds until TIMEOUT fires, in the units it was set in (a
 * scaled timeout counts down as fast as it fires); negative once it is
 * due, -1 when it is not pending. */
int64_t uloop_timeout_remaining64(struct uloop_timeout *timeout);

#ifdef __cplusplus
}
#endif

#endif
