// Ending a transfer from inside data_read: the client goes away while the
// server is still sending, and nothing of it may be called afterwards.
#include <string>
#include <vector>

#include "test_client.h"

namespace {

TEST_F(UclientTest, AClientEndedFromDataReadIsReleasedCleanlyWhileTheBodyFlows)
{
	mirror.set_routes(R"({"/endless": {"endless": "flowing ", "length": "none",
		"endless_seconds": 10}})");
	for (const bool free_inside : {false, true}) {
		SCOPED_TRACE(free_inside ? "freed inside data_read" : "freed after the loop");
		client_log log;
		struct uclient *cl = start_client(mirror.url("/endless"), log);
		ASSERT_NE(cl, nullptr);
		bool freed = false;
		log.after_read = [&](struct uclient *reading) {
			if (log.body.size() < 100000)
				return;
			uloop_cancelled = true;
			if (free_inside) {
				release_client(reading);
				freed = true;
			}
		};
		run_until_ended();
		if (!freed)
			release_client(cl);
		const std::vector<std::string> events = log.events;

		// Nothing of the client is left in the loop to be called.
		EXPECT_EQ(uloop_run_timeout(200), 0);
		EXPECT_FALSE(uloop_cancelled);
		EXPECT_EQ(log.events, events);
		EXPECT_EQ(log.events, (std::vector<std::string>{"header 200", "read"}));
		EXPECT_GE(log.body.size(), 100000u);
	}
}

} // namespace
