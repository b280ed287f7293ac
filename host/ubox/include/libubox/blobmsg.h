/* Host stand-in for libubox's blobmsg: named blob attributes. The payload
 * of a blobmsg attribute starts with a header (big-endian 16-bit name
 * length, the name, a NUL, padding to 4 bytes) followed by the value. */
#ifndef VANTREL_HOST_BLOBMSG_H
#define VANTREL_HOST_BLOBMSG_H

#include <libubox/blob.h>

#ifdef __cplusplus
extern "C" {
#endif

enum blobmsg_type {
	BLOBMSG_TYPE_UNSPEC = 0,
	BLOBMSG_TYPE_ARRAY = 1,
	BLOBMSG_TYPE_TABLE = 2,
	BLOBMSG_TYPE_STRING = 3,
	BLOBMSG_TYPE_INT64 = 4,
	BLOBMSG_TYPE_INT32 = 5,
	BLOBMSG_TYPE_INT16 = 6,
	BLOBMSG_TYPE_INT8 = 7,
	BLOBMSG_TYPE_DOUBLE = 8,
};

struct blobmsg_hdr {
	uint16_t namelen;
	uint8_t name[];
};

struct blobmsg_policy {
	const char *name;
	enum blobmsg_type type;
};

/* Payload of a blobmsg attribute: the value after the name header. */
void *blobmsg_data(const struct blob_attr *attr);
unsigned int blobmsg_data_len(const struct blob_attr *attr);
const char *blobmsg_name(const struct blob_attr *attr);

/* Fills TB[i] with the first attribute in DATA named POLICY[i].name whose
 * type matches (null where none). Returns 0, or -1 on a malformed blob. */
int blobmsg_parse(const struct blobmsg_policy *policy, int policy_len,
		  struct blob_attr **tb, void *data, unsigned int len);

/* Appends a string attribute to BUF's head container. */
int blobmsg_add_string(struct blob_buf *buf, const char *name, const char *string);

static inline char *blobmsg_get_string(struct blob_attr *attr)
{
	if (!attr)
		return (char *)0;
	return (char *)blobmsg_data(attr);
}

#ifdef __cplusplus
}
#endif

#endif
