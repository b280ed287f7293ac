/*
 * Reads and writes named attributes on top of plain blobs. blobmsg_parse walks a run of
 * attributes, checks each one's bounds and name header, and points the caller's table at the
 * matches inside the caller's data, without copying. The accessors check nothing themselves, so
 * they need an attribute that passed these checks or was built by blobmsg_add_string.
 */
#include <libubox/blobmsg.h>

#include <cstring>

#include "blob_append.h"

namespace {

const size_t NAME_FIELD = sizeof(struct blobmsg_hdr);

unsigned int name_length(const struct blob_attr *attr)
{
	const uint8_t *p = reinterpret_cast<const uint8_t *>(attr->data);
	return (static_cast<unsigned int>(p[0]) << 8) | p[1];
}

// The name header: its length field, the name, a NUL, padding to 4.
size_t header_length(size_t name_len)
{
	// A two-letter name takes 2 + 2 + 1 = 5 bytes, padded to 8, so its value starts at payload
	// offset 8.
	const size_t len = NAME_FIELD + name_len + 1;
	return (len + BLOB_ATTR_ALIGN - 1) & ~static_cast<size_t>(BLOB_ATTR_ALIGN - 1);
}

// ATTR's own length is already known to lie inside the data being parsed;
// this checks that its name header and, for a string, its value do too.
bool is_well_formed(const struct blob_attr *attr)
{
	const size_t len = blob_len(attr);
	if (!blob_is_extended(attr) || len < NAME_FIELD)
		return false;
	const size_t name_len = name_length(attr);
	const size_t header_len = header_length(name_len);
	// The length test comes first: once the padded header fits, the NUL's offset lies inside the
	// payload too.
	if (header_len > len || attr->data[NAME_FIELD + name_len] != '\0')
		return false;
	if (blob_id(attr) == BLOBMSG_TYPE_STRING)
		return len > header_len && attr->data[len - 1] == '\0';
	return true;
}

bool has_name(const struct blob_attr *attr, const char *name)
{
	const size_t len = strlen(name);
	return len == name_length(attr) && memcmp(attr->data + NAME_FIELD, name, len) == 0;
}

} // namespace

void *blobmsg_data(const struct blob_attr *attr)
{
	return const_cast<char *>(attr->data) + header_length(name_length(attr));
}

unsigned int blobmsg_data_len(const struct blob_attr *attr)
{
	return blob_len(attr) - static_cast<unsigned int>(header_length(name_length(attr)));
}

const char *blobmsg_name(const struct blob_attr *attr)
{
	return attr->data + NAME_FIELD;
}

int blobmsg_parse(const struct blobmsg_policy *policy, int policy_len,
		  struct blob_attr **tb, void *data, unsigned int len)
{
	for (int i = 0; i < policy_len; i++)
		tb[i] = nullptr;

	const char *pos = static_cast<const char *>(data);
	unsigned int rem = len;
	while (rem > 0) {
		if (rem < sizeof(struct blob_attr))
			return -1;
		const struct blob_attr *attr = reinterpret_cast<const struct blob_attr *>(pos);
		const unsigned int raw_len = blob_raw_len(attr);
		// raw_len must be at least 4 before is_well_formed runs, or blob_len would wrap around. On
		// -1, entries matched earlier stay set in TB.
		if (raw_len < sizeof(struct blob_attr) || raw_len > rem || !is_well_formed(attr))
			return -1;

		for (int i = 0; i < policy_len; i++) {
			if (!tb[i] && policy[i].name && blob_id(attr) == policy[i].type &&
			    has_name(attr, policy[i].name))
				tb[i] = const_cast<struct blob_attr *>(attr);
		}

		// The last attribute's padding may lie beyond LEN.
		const unsigned int step = blob_pad_len(attr);
		// A last attribute of 17 bytes steps 20, so with rem at 17 the walk ends here instead of
		// wrapping rem.
		if (step >= rem)
			break;
		pos += step;
		rem -= step;
	}
	return 0;
}

int blobmsg_add_string(struct blob_buf *buf, const char *name, const char *string)
{
	const size_t name_len = strlen(name);
	if (name_len > 0xffff)
		return -1;
	const size_t header_len = header_length(name_len);
	const size_t value_len = strlen(string) + 1;
	// blob_append zeroes the payload, so the name's NUL and the padding need no write of their
	// own; value_len already counts the string's NUL.
	struct blob_attr *attr = blob_append(buf, BLOBMSG_TYPE_STRING, true, header_len + value_len);
	if (!attr)
		return -1;

	uint8_t *payload = reinterpret_cast<uint8_t *>(attr->data);
	payload[0] = static_cast<uint8_t>(name_len >> 8);
	payload[1] = static_cast<uint8_t>(name_len);
	memcpy(payload + NAME_FIELD, name, name_len);
	memcpy(payload + header_len, string, value_len);
	return 0;
}
