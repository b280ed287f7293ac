// The platform libraries, with C linkage. Of their headers only uci.h
// declares C linkage itself, so the product includes them through here.
#pragma once

extern "C" {
#include <ecdsautil/ecdsa.h>
#include <ecdsautil/sha256.h>
#include <libubox/blobmsg.h>
#include <libubox/uclient-utils.h>
#include <libubox/uclient.h>
#include <libubox/uloop.h>
#include <libubox/utils.h>
#include <libuecc/ecc.h>
}

#include <uci.h>
