/* Host stand-in for libubox's blob: tagged, length-prefixed attributes.
 * An attribute is a 4-byte big-endian header (the extended flag in the top
 * bit, the id in the next 7 bits, the length including the header in the
 * low 24 bits) followed by its payload, padded to 4 bytes. */
#ifndef VANTREL_HOST_BLOB_H
#define VANTREL_HOST_BLOB_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BLOB_ATTR_ID_MASK 0x7f000000u
#define BLOB_ATTR_ID_SHIFT 24
#define BLOB_ATTR_LEN_MASK 0x00ffffffu
#define BLOB_ATTR_ALIGN 4
#define BLOB_ATTR_EXTENDED 0x80000000u

struct blob_attr {
	uint32_t id_len;
	char data[];
};

/* A growable buffer holding one container attribute (the head). */
struct blob_buf {
	struct blob_attr *head;
	char *buf;
	size_t buflen;
};

static inline uint32_t blob_raw_id_len_(const struct blob_attr *attr)
{
	const uint8_t *p = (const uint8_t *)&attr->id_len;
	return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static inline void *blob_data(const struct blob_attr *attr)
{
	return (void *)attr->data;
}

static inline unsigned int blob_id(const struct blob_attr *attr)
{
	return (blob_raw_id_len_(attr) & BLOB_ATTR_ID_MASK) >> BLOB_ATTR_ID_SHIFT;
}

static inline bool blob_is_extended(const struct blob_attr *attr)
{
	return (blob_raw_id_len_(attr) & BLOB_ATTR_EXTENDED) != 0;
}

/* Length of the whole attribute, header included, without padding. */
static inline unsigned int blob_raw_len(const struct blob_attr *attr)
{
	return blob_raw_id_len_(attr) & BLOB_ATTR_LEN_MASK;
}

/* Length of the payload. */
static inline unsigned int blob_len(const struct blob_attr *attr)
{
	return blob_raw_len(attr) - (unsigned int)sizeof(struct blob_attr);
}

static inline unsigned int blob_pad_len(const struct blob_attr *attr)
{
	unsigned int len = blob_raw_len(attr);
	return (len + BLOB_ATTR_ALIGN - 1) & ~(unsigned int)(BLOB_ATTR_ALIGN - 1);
}

static inline struct blob_attr *blob_next(const struct blob_attr *attr)
{
	return (struct blob_attr *)((char *)attr + blob_pad_len(attr));
}

int blob_buf_init(struct blob_buf *buf, int id);
void blob_buf_free(struct blob_buf *buf);

#ifdef __cplusplus
}
#endif

#endif
