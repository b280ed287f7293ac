// Preloaded into the tool: once, after a TLS ClientHello has been written,
// the process waits a moment, so that the server's answer is in before the
// TLS library goes on to read; a slow CPU beside a quick server gives the
// same. Both TLS libraries write to the socket with write().
#define _GNU_SOURCE
#include <time.h>
#include <unistd.h>

#include "next_definition.h"

ssize_t write(int fd, const void *data, size_t size)
{
	static ssize_t (*real_write)(int, const void *, size_t);
	static int paused;
	if (!real_write)
		real_write = (ssize_t(*)(int, const void *, size_t))next_definition((void *)write);
	const ssize_t written = real_write(fd, data, size);
	const unsigned char *record = data;
	// a handshake record whose first message is a ClientHello
	if (!paused && written > 5 && record[0] == 0x16 && record[5] == 0x01) {
		paused = 1;
		const struct timespec moment = {0, 300 * 1000 * 1000};
		nanosleep(&moment, NULL);
	}
	return written;
}
