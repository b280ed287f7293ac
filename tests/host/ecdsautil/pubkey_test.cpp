#include <ecdsautil/ecdsa.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "hex.h"

namespace {

// Packed legacy encodings of points outside the group of order q. The
// small-order ones are the cofactor parts q*P of points P that load.
const char identity_packed[] = "0000000000000000000000000000000000000000000000000000000000000080";
const char order_2_packed[] = "0000000000000000000000000000000000000000000000000000000000000000";
const char order_4_packed[] = "612f70aa8dd7f622bf022a9c9247050d8c8bd9f62e93fd4777af0b28a18ab51f";
const char order_8_packed[] = "ed342e7c6177a31f3ae3c4a1f5d10813c2d62966d290f334721bbaba38d8f2e1";

std::optional<ecc_25519_work_t> load(const char *hex)
{
	std::optional<std::vector<uint8_t>> bytes = from_hex(hex);
	EXPECT_TRUE(bytes && bytes->size() == 32) << hex;
	if (!bytes || bytes->size() != 32)
		return std::nullopt;
	ecc_int256_t packed;
	std::memcpy(packed.p, bytes->data(), 32);
	ecc_25519_work_t point;
	if (!ecc_25519_load_packed_legacy(&point, &packed))
		return std::nullopt;
	return point;
}

ecc_25519_work_t multiple_of_base(uint8_t low, uint8_t high)
{
	ecc_int256_t scalar{};
	scalar.p[0] = low;
	scalar.p[31] = high;
	ecc_25519_work_t point;
	ecc_25519_scalarmult_base(&point, &scalar);
	return point;
}

TEST(EcdsaPubkey, PointsOfOrderQAreValid)
{
	EXPECT_TRUE(ecdsa_is_valid_pubkey(&ecc_25519_work_default_base));
	for (const ecc_25519_work_t &key : {multiple_of_base(1, 0), multiple_of_base(2, 0),
					    multiple_of_base(0x5b, 0x0c)})
		EXPECT_TRUE(ecdsa_is_valid_pubkey(&key));
}

TEST(EcdsaPubkey, IdentityAndSmallOrderPointsAreRefused)
{
	EXPECT_FALSE(ecdsa_is_valid_pubkey(&ecc_25519_work_identity));
	for (const char *hex : {identity_packed, order_2_packed, order_4_packed, order_8_packed}) {
		SCOPED_TRACE(hex);
		// What does not load can never be offered as a key.
		if (std::optional<ecc_25519_work_t> point = load(hex)) {
			EXPECT_FALSE(ecdsa_is_valid_pubkey(&*point));
		}
	}
}

// A real key plus a small-order point is no identity and no small-order
// point either; only q*P tells it from a key of the group.
TEST(EcdsaPubkey, KeyWithSmallOrderPartIsRefused)
{
	const ecc_25519_work_t key = multiple_of_base(0x5b, 0x0c);
	for (const char *hex : {order_2_packed, order_4_packed, order_8_packed}) {
		SCOPED_TRACE(hex);
		std::optional<ecc_25519_work_t> small = load(hex);
		ASSERT_TRUE(small);
		ecc_25519_work_t mixed;
		ecc_25519_add(&mixed, &key, &*small);
		EXPECT_FALSE(ecdsa_is_valid_pubkey(&mixed));
	}
}

} // namespace
