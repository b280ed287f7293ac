// Times the product's code and its floor in turns within one benchmark
// iteration, so that a machine whose speed drifts (other work, frequency
// changes) slows both alike and their ratio stays meaningful.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

class paired_timer {
public:
	template <typename Work> void tool(Work work) { tool_ += timed(work); }
	template <typename Work> void floor(Work work) { floor_ += timed(work); }

	// Mean seconds per iteration of each, and floor / tool: 1 when the
	// tool costs no more than its floor.
	void report(benchmark::State &state) const
	{
		double iterations = static_cast<double>(state.iterations());
		state.counters["tool_s"] = tool_.count() / iterations;
		state.counters["floor_s"] = floor_.count() / iterations;
		state.counters["floor_per_tool"] = floor_.count() / tool_.count();
	}

private:
	using seconds = std::chrono::duration<double>;

	template <typename Work> static seconds timed(Work work)
	{
		auto start = std::chrono::steady_clock::now();
		work();
		return std::chrono::steady_clock::now() - start;
	}

	seconds tool_{0};
	seconds floor_{0};
};
