#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libubox/uloop.h>
}

namespace {

using clock_type = std::chrono::steady_clock;

long elapsed_msecs(clock_type::time_point since)
{
	return static_cast<long>(
		std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

void (*handler_of(int number))(int)
{
	struct sigaction current;
	sigaction(number, nullptr, &current);
	return current.sa_handler;
}

class Uloop : public ::testing::Test {
protected:
	void SetUp() override
	{
		signal(SIGINT, SIG_DFL);
		signal(SIGTERM, SIG_DFL);
		ASSERT_EQ(uloop_init(), 0);
	}
	void TearDown() override { uloop_done(); }
};

void raise_sigterm(uloop_timeout *)
{
	raise(SIGTERM);
}

void end_loop(uloop_timeout *)
{
	uloop_cancelled = true;
}

TEST_F(Uloop, SigtermEndsTheRunWithItsNumberAndTheNextRunStartsClean)
{
	uloop_timeout t = {};
	t.cb = raise_sigterm;
	uloop_timeout_set(&t, 10);
	EXPECT_EQ(uloop_run_timeout(5000), SIGTERM);

	t.cb = end_loop;
	uloop_timeout_set(&t, 10);
	EXPECT_EQ(uloop_run_timeout(5000), 0);
}

TEST_F(Uloop, SignalHandledByAnotherThreadWakesASleepingPoll)
{
	// The loop's thread blocks the signal, so the handler runs in the
	// sender and poll is never interrupted: only the handler's wake-up can
	// end this run early, nothing being registered.
	sigset_t term, previous;
	sigemptyset(&term);
	sigaddset(&term, SIGTERM);
	ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
	const auto start = clock_type::now();
	std::thread sender([term] {
		pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		kill(getpid(), SIGTERM);
	});
	const int result = uloop_run_timeout(3000);
	sender.join();
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	EXPECT_EQ(result, SIGTERM);
	EXPECT_LT(elapsed_msecs(start), 2000);
}

void do_nothing(int) {}

TEST(UloopSignals, OnlyDefaultDispositionsAreTakenAndAllAreRestored)
{
	signal(SIGINT, SIG_DFL);
	signal(SIGTERM, do_nothing);
	signal(SIGPIPE, SIG_DFL);

	ASSERT_EQ(uloop_init(), 0);
	EXPECT_NE(handler_of(SIGINT), SIG_DFL);
	EXPECT_EQ(handler_of(SIGTERM), do_nothing);
	EXPECT_EQ(handler_of(SIGPIPE), SIG_IGN);

	uloop_done();
	EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
	EXPECT_EQ(handler_of(SIGTERM), do_nothing);
	EXPECT_EQ(handler_of(SIGPIPE), SIG_DFL);
	signal(SIGTERM, SIG_DFL);
}

struct order_timeout {
	uloop_timeout t;
	int id;
	std::vector<int> *fired;
	int end_after;
};

void record_order(uloop_timeout *t)
{
	order_timeout *o = reinterpret_cast<order_timeout *>(t);
	o->fired->push_back(o->id);
	if (o->end_after == static_cast<int>(o->fired->size()))
		uloop_cancelled = true;
}

TEST_F(Uloop, TimeoutsFireInDeadlineOrderAndACancelledOneNever)
{
	std::vector<int> fired;
	order_timeout late = {{record_order, false, 0}, 3, &fired, 2};
	order_timeout early = {{record_order, false, 0}, 1, &fired, 2};
	order_timeout cancelled = {{record_order, false, 0}, 2, &fired, 2};
	const auto start = clock_type::now();
	uloop_timeout_set(&late.t, 60);
	uloop_timeout_set(&early.t, 20);
	uloop_timeout_set(&cancelled.t, 40);
	EXPECT_EQ(uloop_timeout_cancel(&cancelled.t), 0);

	EXPECT_EQ(uloop_run_timeout(5000), 0);
	EXPECT_EQ(fired, (std::vector<int>{1, 3}));
	EXPECT_GE(elapsed_msecs(start), 60);
	EXPECT_FALSE(late.t.pending);
}

TEST_F(Uloop, SettingAPendingTimeoutMovesItInsteadOfAddingASecond)
{
	std::vector<int> fired;
	order_timeout moved = {{record_order, false, 0}, 1, &fired, 2};
	order_timeout last = {{record_order, false, 0}, 2, &fired, 2};
	uloop_timeout_set(&moved.t, 20);
	uloop_timeout_set(&last.t, 100);
	uloop_timeout_set(&moved.t, 200);

	EXPECT_EQ(uloop_run_timeout(5000), 0);
	EXPECT_EQ(fired, (std::vector<int>{2, 1}));
	EXPECT_EQ(uloop_timeout_cancel(&moved.t), -1);
}

class UloopScale : public Uloop {
protected:
	void TearDown() override
	{
		unsetenv("VANTREL_HOST_ULOOP_TIMEOUT_SCALE");
		Uloop::TearDown();
	}

	// How long a timeout of MSECS took to fire.
	long fire_after(int msecs)
	{
		uloop_timeout t = {};
		t.cb = end_loop;
		const auto start = clock_type::now();
		uloop_timeout_set(&t, msecs);
		EXPECT_EQ(uloop_run_timeout(30000), 0);
		EXPECT_TRUE(uloop_cancelled);
		return elapsed_msecs(start);
	}
};

TEST_F(UloopScale, APositiveFactorScalesEveryTimeout)
{
	setenv("VANTREL_HOST_ULOOP_TIMEOUT_SCALE", "0.001", 1);
	const long took = fire_after(300000);
	EXPECT_GE(took, 300);
	EXPECT_LT(took, 3000);
}

// The download hands what is left of its deadline to a connect that waits
// on the same clock, so the time left must count down in the units the
// timeout was set in, as fast as the timeout fires.
TEST_F(UloopScale, TheTimeLeftCountsDownInTheUnitsTheTimeoutWasSetIn)
{
	uloop_timeout t = {};
	EXPECT_EQ(uloop_timeout_remaining64(&t), -1);

	setenv("VANTREL_HOST_ULOOP_TIMEOUT_SCALE", "0.01", 1);
	uloop_timeout_set(&t, 300000);
	// The scaled deadline is rounded up to a whole millisecond, which is
	// 100 of the caller's.
	const int64_t at_start = uloop_timeout_remaining64(&t);
	EXPECT_LE(at_start, 300100);
	EXPECT_GT(at_start, 299000);

	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const int64_t later = uloop_timeout_remaining64(&t);
	EXPECT_LE(later, 250100);
	EXPECT_GT(later, 200000);

	uloop_timeout_cancel(&t);
	EXPECT_EQ(uloop_timeout_remaining64(&t), -1);
}

TEST_F(UloopScale, AnUnusableFactorLeavesTimeoutsAsAskedFor)
{
	for (const char *text : {"", "0", "-0.5", "0.5x", "nan", "inf"}) {
		SCOPED_TRACE(text);
		setenv("VANTREL_HOST_ULOOP_TIMEOUT_SCALE", text, 1);
		EXPECT_GE(fire_after(200), 200);
	}
}

TEST_F(Uloop, RunTimeoutEndsAnIdleRun)
{
	const auto start = clock_type::now();
	EXPECT_EQ(uloop_run_timeout(50), 0);
	const long took = elapsed_msecs(start);
	EXPECT_GE(took, 50);
	EXPECT_LT(took, 2000);
}

struct pipe_watch {
	uloop_fd fd;
	int *calls;
	pipe_watch **victim;
};

// Deletes and frees the other watch, as curl's socket callback does with a
// socket it has closed.
void read_and_free_victim(uloop_fd *u, unsigned int events)
{
	pipe_watch *w = reinterpret_cast<pipe_watch *>(u);
	(*w->calls)++;
	EXPECT_TRUE(events & ULOOP_READ);
	if (*w->victim) {
		uloop_fd_delete(&(*w->victim)->fd);
		delete *w->victim;
		*w->victim = nullptr;
	}
	uloop_fd_delete(u);
}

TEST_F(Uloop, AnFdDeletedByAnEarlierCallbackOfTheSameRoundIsNotCalled)
{
	int first[2], second[2];
	ASSERT_EQ(pipe(first), 0);
	ASSERT_EQ(pipe(second), 0);
	ASSERT_EQ(write(first[1], "x", 1), 1);
	ASSERT_EQ(write(second[1], "x", 1), 1);

	// Both are readable in the same poll; whichever runs first frees the
	// other (a sanitizer build sees any later touch of it), and the run's
	// own time limit ends the loop.
	int calls = 0;
	pipe_watch *a = new pipe_watch{{read_and_free_victim, first[0], false, false, false, 0}, &calls, nullptr};
	pipe_watch *b = new pipe_watch{{read_and_free_victim, second[0], false, false, false, 0}, &calls, nullptr};
	a->victim = &b;
	b->victim = &a;
	uloop_fd_add(&a->fd, ULOOP_READ);
	uloop_fd_add(&b->fd, ULOOP_READ);

	EXPECT_EQ(uloop_run_timeout(100), 0);
	EXPECT_EQ(calls, 1);
	EXPECT_TRUE((a == nullptr) != (b == nullptr));
	delete a;
	delete b;
	for (int fd : {first[0], first[1], second[0], second[1]})
		close(fd);
}

} // namespace
