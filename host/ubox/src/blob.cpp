/*
 * Builds a container attribute in one growable heap buffer. blob_buf_init writes an empty head at
 * the buffer's start, and each blob_append places a child behind the earlier ones and rewrites the
 * head's length to cover it. Growing can move the buffer, so a returned pointer holds only until
 * the next append.
 */
#include <libubox/blob.h>

#include <cstdlib>
#include <cstring>

#include "blob_append.h"

namespace {

const size_t INITIAL_BUFLEN = 256;

size_t padded(size_t len)
{
	return (len + BLOB_ATTR_ALIGN - 1) & ~static_cast<size_t>(BLOB_ATTR_ALIGN - 1);
}

void set_header(struct blob_attr *attr, unsigned int id, bool extended, size_t raw_len)
{
	const uint32_t value = (extended ? BLOB_ATTR_EXTENDED : 0) |
			       ((id << BLOB_ATTR_ID_SHIFT) & BLOB_ATTR_ID_MASK) |
			       (static_cast<uint32_t>(raw_len) & BLOB_ATTR_LEN_MASK);
	// Written byte by byte, so the header is big-endian on any host, as blob_raw_id_len_ reads it.
	uint8_t *p = reinterpret_cast<uint8_t *>(&attr->id_len);
	p[0] = static_cast<uint8_t>(value >> 24);
	p[1] = static_cast<uint8_t>(value >> 16);
	p[2] = static_cast<uint8_t>(value >> 8);
	p[3] = static_cast<uint8_t>(value);
}

} // namespace

// BUF must be zeroed before its first init, since a non-null buf->buf is taken for a live
// allocation.
int blob_buf_init(struct blob_buf *buf, int id)
{
	// An earlier allocation is kept and reused.
	if (!buf->buf) {
		buf->buf = static_cast<char *>(malloc(INITIAL_BUFLEN));
		if (!buf->buf)
			return -1;
		buf->buflen = INITIAL_BUFLEN;
	}
	buf->head = reinterpret_cast<struct blob_attr *>(buf->buf);
	set_header(buf->head, static_cast<unsigned int>(id), false, sizeof(struct blob_attr));
	return 0;
}

void blob_buf_free(struct blob_buf *buf)
{
	free(buf->buf);
	buf->buf = nullptr;
	buf->head = nullptr;
	buf->buflen = 0;
}

struct blob_attr *blob_append(struct blob_buf *buf, unsigned int id, bool extended,
			      size_t payload_len)
{
	if (!buf->head || payload_len > BLOB_ATTR_LEN_MASK)
		return nullptr;
	// The head's length counts its children padded, so it is where the
	// next one starts.
	const size_t used = blob_raw_len(buf->head);
	// With a 13-byte payload in a fresh buffer, used is 4, raw_len 17 and needed 4 + 20 = 24: the
	// child's header says 17, the head's 24.
	const size_t raw_len = sizeof(struct blob_attr) + payload_len;
	const size_t needed = used + padded(raw_len);
	if (needed > BLOB_ATTR_LEN_MASK)
		return nullptr;

	if (needed > buf->buflen) {
		size_t buflen = buf->buflen * 2;
		if (buflen < needed)
			buflen = needed;
		char *grown = static_cast<char *>(realloc(buf->buf, buflen));
		if (!grown)
			return nullptr;
		buf->buf = grown;
		buf->buflen = buflen;
		buf->head = reinterpret_cast<struct blob_attr *>(grown);
	}

	struct blob_attr *attr = reinterpret_cast<struct blob_attr *>(buf->buf + used);
	memset(attr, 0, padded(raw_len));
	set_header(attr, id, extended, raw_len);
	set_header(buf->head, blob_id(buf->head), blob_is_extended(buf->head), needed);
	return attr;
}
