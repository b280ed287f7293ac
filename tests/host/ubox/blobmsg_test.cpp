#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libubox/blobmsg.h>
}

namespace {

enum { LENGTH, X, MISSING, LENGTH_AS_INT, POLICY_COUNT };

const blobmsg_policy policy[POLICY_COUNT] = {
	{"content-length", BLOBMSG_TYPE_STRING},
	{"x", BLOBMSG_TYPE_STRING},
	{"missing", BLOBMSG_TYPE_STRING},
	{"content-length", BLOBMSG_TYPE_INT32},
};

// A table of three string attributes, as the payload bytes of its container.
class Blobmsg : public ::testing::Test {
protected:
	void SetUp() override
	{
		blob_buf buf = {};
		ASSERT_EQ(blob_buf_init(&buf, 0), 0);
		ASSERT_EQ(blobmsg_add_string(&buf, "content-length", "42"), 0);
		ASSERT_EQ(blobmsg_add_string(&buf, "x", "first"), 0);
		ASSERT_EQ(blobmsg_add_string(&buf, "x", "second"), 0);
		const char *data = static_cast<const char *>(blob_data(buf.head));
		bytes.assign(data, data + blob_len(buf.head));
		blob_buf_free(&buf);
	}

	// Parses the first LEN bytes from a copy of exactly that size, so a
	// read past LEN is a read past the allocation.
	int parse(size_t len)
	{
		copy.assign(bytes.begin(), bytes.begin() + static_cast<long>(len));
		copy.shrink_to_fit();
		const int result = blobmsg_parse(policy, POLICY_COUNT, tb, copy.data(),
						 static_cast<unsigned int>(len));
		for (int i = 0; i < POLICY_COUNT; i++)
			found[i] = tb[i] ? blobmsg_get_string(tb[i]) : "(null)";
		return result;
	}

	std::vector<char> bytes;
	std::vector<char> copy;
	blob_attr *tb[POLICY_COUNT];
	std::string found[POLICY_COUNT];
};

TEST_F(Blobmsg, FirstOfANameWinsAndTypeMustMatch)
{
	EXPECT_EQ(parse(bytes.size()), 0);
	EXPECT_EQ(found[LENGTH], "42");
	EXPECT_EQ(found[X], "first");
	EXPECT_EQ(tb[MISSING], nullptr);
	EXPECT_EQ(tb[LENGTH_AS_INT], nullptr);

	EXPECT_STREQ(blobmsg_name(tb[LENGTH]), "content-length");
	EXPECT_EQ(blobmsg_data_len(tb[LENGTH]), 3u);
}

TEST_F(Blobmsg, TruncatedDataKeepsWhatLiesWhollyBeforeTheCut)
{
	// The first attribute: 4 bytes of header, a name header of 2 + 14 + 1
	// bytes padded to 20, the value "42" with its NUL: 27 bytes, padded to 28.
	ASSERT_GT(bytes.size(), 28u);
	struct cut_case {
		size_t len;
		int result;
		const char *length;
	};
	for (const cut_case &c : {cut_case{0, 0, "(null)"}, cut_case{2, -1, "(null)"},
				  cut_case{12, -1, "(null)"}, cut_case{26, -1, "(null)"},
				  cut_case{27, 0, "42"}, cut_case{28, 0, "42"},
				  cut_case{30, -1, "42"}}) {
		SCOPED_TRACE(c.len);
		EXPECT_EQ(parse(c.len), c.result);
		EXPECT_EQ(found[LENGTH], c.length);
		EXPECT_EQ(tb[X], nullptr);
	}
}

TEST_F(Blobmsg, AStringWithoutItsNulIsMalformed)
{
	// The last byte of the first value is its NUL.
	bytes[26] = '!';
	EXPECT_EQ(parse(bytes.size()), -1);
	EXPECT_EQ(tb[LENGTH], nullptr);
}

TEST_F(Blobmsg, ANameLongerThanItsAttributeIsMalformed)
{
	bytes[4] = 0x7f;
	EXPECT_EQ(parse(bytes.size()), -1);
	EXPECT_EQ(tb[LENGTH], nullptr);
	EXPECT_EQ(tb[X], nullptr);
}

} // namespace
