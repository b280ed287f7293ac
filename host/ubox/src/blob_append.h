// Growing a blob_buf by one attribute, for the typed adders.
#pragma once

#include <cstddef>

#include <libubox/blob.h>

// Appends an attribute with ID and room for PAYLOAD_LEN zeroed bytes to the
// head container of BUF and returns it, or null when BUF was not initialised,
// memory is short or the container would outgrow the 24-bit length.
struct blob_attr *blob_append(struct blob_buf *buf, unsigned int id, bool extended,
			      size_t payload_len);
